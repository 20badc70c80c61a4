// Reads a clip back with FFmpeg's own decoders: every frame, as 8-bit RGB.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <string>
#include <vector>

// Demuxes a clip, decodes its best video stream and gathers the pictures in the order the decoder
// hands them out. Width and height are those of the last picture decoded, and stay 0 if none was.
// A non-empty error means opening or set-up failed, and frames is then empty.
struct DecodedClip {
  std::string codec;
  int width = 0, height = 0;
  double fps = 0;
  std::vector<std::vector<std::uint8_t>> frames;  // width * height * 3 bytes each
  std::string error;
};

inline DecodedClip decode_clip(const std::string& path) {
  DecodedClip clip;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    clip.error = "cannot open";
    return clip;
  }
  AVCodecContext* decoder = nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  SwsContext* to_rgb = nullptr;
  const AVCodec* codec = nullptr;
  // The search also picks a decoder, so an index of 0 or more comes with codec set.
  const int index = avformat_find_stream_info(format, nullptr) < 0
                        ? -1
                        : av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (index < 0) {
    clip.error = "no video stream";
  } else {
    clip.codec = codec->name;
    clip.fps = av_q2d(format->streams[index]->avg_frame_rate);
    decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, format->streams[index]->codecpar);
    if (avcodec_open2(decoder, codec, nullptr) < 0) clip.error = "cannot open the decoder";
  }
  auto take_frames = [&] {
    // One packet may yield no picture or several, so the decoder is emptied after each send.
    while (avcodec_receive_frame(decoder, frame) == 0) {
      clip.width = frame->width;
      clip.height = frame->height;
      to_rgb = sws_getCachedContext(to_rgb, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                    frame->width, frame->height, AV_PIX_FMT_RGB24,
                                    SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
      // Rows are packed without padding, so a 640x480 picture takes 921600 bytes at a stride of
      // 1920.
      std::vector<std::uint8_t> rgb(static_cast<std::size_t>(frame->width) * frame->height * 3);
      std::uint8_t* dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
      const int dst_stride[4] = {frame->width * 3, 0, 0, 0};
      sws_scale(to_rgb, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
      clip.frames.push_back(std::move(rgb));
    }
  };
  while (clip.error.empty() && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0) take_frames();
    av_packet_unref(packet);
  }
  if (clip.error.empty()) {
    // A null packet starts draining: pictures the decoder still holds back for reordering come out
    // only now, and without it the clip's last frames could be missing.
    avcodec_send_packet(decoder, nullptr);
    take_frames();
  }
  // Failed set-ups come through here too; these calls accept pointers that are still null.
  sws_freeContext(to_rgb);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return clip;
}
