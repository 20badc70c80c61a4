#include "platform/host/clip.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#ifdef TWIRL_WITH_CLIPS
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "files/file_out.h"
#include "platform/pc_types.h"
#endif

namespace host {
namespace {

struct Kind {
  const char* suffix;
  const char* muxer;
  const char* encoders[2];  // the better first
};

// The frames are 256 colours of grey: a GIF keeps them exactly, in their own
// palette; the video kinds get a quality at which the eye sees no loss.
constexpr Kind kinds[] = {
    {".mp4", "mp4", {"libx264", "mpeg4"}},
    {".webm", "webm", {"libvpx-vp9", "libvpx"}},
    {".gif", "gif", {"gif", nullptr}},
};

bool ends_in(const std::string& path, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return path.size() > n && ::strcasecmp(path.c_str() + path.size() - n, suffix) == 0;
}

const Kind* kind_of(const std::string& path) {
  for (const Kind& k : kinds)
    if (ends_in(path, k.suffix)) return &k;
  return nullptr;
}

// Names of clips of kinds not recorded here: taken as a folder, spin.avi would be
// a folder of frames where the user asked for a video.
constexpr const char* other_videos[] = {".avi", ".mkv", ".mov", ".m4v", ".mpg",  ".mpeg", ".ogv", ".ogg",
                                        ".flv", ".wmv", ".3gp", ".ts",  ".apng", ".webp", ".png"};

#ifdef TWIRL_WITH_CLIPS
// Only a build that records clips draws their frames.
constexpr int width = 320, height = 200;
// The window's look: the picture with square pixels in a 4:3 frame, black bands
// above and below, each pixel a block of scale by scale.
constexpr int framed_height = 240, band = (framed_height - height) / 2;

std::string av_message(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

class FfmpegClip final : public Clip {
 public:
  FfmpegClip(std::string path, const Kind& kind, const AVCodec* codec, int fps, int scale)
      : path_(std::move(path)),
        file_(path_),
        kind_(kind),
        codec_(codec),
        fps_(fps),
        scale_(scale),
        out_w_(width * scale),
        out_h_(framed_height * scale) {}

  ~FfmpegClip() override { release(); }

  bool add(const std::uint8_t* frame, const std::uint8_t (*dac)[3], std::string& error) override {
    if (done_) return true;
    if (!started_ && !start(error)) return fail(error);
    int rc = av_frame_make_writable(picture_);
    if (rc < 0) return fail(error, "cannot make a frame", rc);
    if (pal8_) {
      std::uint8_t same_as[256];
      auto* colours = reinterpret_cast<std::uint32_t*>(picture_->data[1]);
      distinct_palette(dac, colours, same_as);
      framed(frame, same_as, black_index(colours, same_as), picture_->data[0], picture_->linesize[0]);
    } else {
      std::uint32_t colours[256];
      for (int n = 0; n < 256; ++n) colours[n] = argb(dac[n]);
      framed(frame, colours, 0xFF000000u, argb_.data(), out_w_);
      const std::uint8_t* src[4] = {reinterpret_cast<const std::uint8_t*>(argb_.data()), nullptr, nullptr, nullptr};
      const int src_stride[4] = {out_w_ * 4, 0, 0, 0};
      sws_scale(scaler_, src, src_stride, 0, out_h_, picture_->data, picture_->linesize);
    }
    picture_->pts = next_pts_++;
    rc = avcodec_send_frame(encoder_, picture_);
    if (rc < 0) return fail(error, "cannot encode a frame", rc);
    return drain(error);
  }

  bool finish(std::string& error) override {
    if (done_) return true;
    done_ = true;
    if (!started_) {
      // No frame came: there is no clip to keep.
      release();
      return true;
    }
    int rc = avcodec_send_frame(encoder_, nullptr);
    if (rc < 0) return fail(error, "cannot end the encoding", rc);
    if (!drain(error)) return false;
    rc = av_write_trailer(format_);
    if (rc < 0) return fail(error, "cannot end the clip", rc);
    avio_flush(format_->pb);
    if (format_->pb->error < 0 || write_errno_ != 0) return fail(error);
    release_codec();
    if (!file_.commit(files::Existing::keep)) {
      error = path_ + ": " + std::strerror(errno);
      release();
      return false;
    }
    release();
    return true;
  }

 private:
  // The frame as the window shows it, at out, a row every stride elements: each
  // pixel's value (of its index) a block of scale_ by scale_, black above and below.
  template <typename Value>
  void framed(const std::uint8_t* frame, const Value* value, Value black, Value* out, int stride) const {
    for (int row = 0; row < out_h_; ++row) {
      Value* line = out + static_cast<std::ptrdiff_t>(row) * stride;
      const int y = row / scale_ - band;
      if (y < 0 || y >= height) {
        std::fill(line, line + out_w_, black);
        continue;
      }
      const std::uint8_t* src = frame + y * width;
      for (int x = 0; x < out_w_; ++x) line[x] = value[src[x / scale_]];
    }
  }

  // An index whose colour is black, for the bands: one the frame shows, else a
  // spare (no spare colour is black), else the darkest there is.
  static std::uint8_t black_index(std::uint32_t* colours, const std::uint8_t* same_as) {
    for (int n = 0; n < 256; ++n)
      if (same_as[n] == n && colours[n] == 0xFF000000u) return static_cast<std::uint8_t>(n);
    for (int n = 0; n < 256; ++n)
      if (same_as[n] != n) {
        colours[n] = 0xFF000000u;
        return static_cast<std::uint8_t>(n);
      }
    int darkest = 0, least = 3 * 255 + 1;
    for (int n = 0; n < 256; ++n) {
      const int sum = int(colours[n] >> 16 & 255) + int(colours[n] >> 8 & 255) + int(colours[n] & 255);
      if (sum < least) least = sum, darkest = n;
    }
    return static_cast<std::uint8_t>(darkest);
  }

  static std::uint32_t argb(const std::uint8_t* c) {
    return 0xFF000000u | (std::uint32_t{dac_to_8bit(c[0])} << 16) | (std::uint32_t{dac_to_8bit(c[1])} << 8) |
           dac_to_8bit(c[2]);
  }

  // The GIF encoder of FFmpeg 5 loses track of a pixel whose colour has a twin
  // earlier in the palette, and the DAC's 6-bit colours through a 256-grey ramp
  // come four of a kind. So each pixel takes the first index of its colour, and
  // the twins, no longer used, get colours of their own that no pixel shows.
  static void distinct_palette(const std::uint8_t (*dac)[3], std::uint32_t* colours, std::uint8_t* same_as) {
    for (int n = 0; n < 256; ++n) {
      colours[n] = argb(dac[n]);
      same_as[n] = static_cast<std::uint8_t>(n);
      for (int m = 0; m < n; ++m)
        if (same_as[m] == m && colours[m] == colours[n]) {
          same_as[n] = static_cast<std::uint8_t>(m);
          break;
        }
    }
    std::uint32_t spare = 0xFF000000u;
    for (int n = 0; n < 256; ++n) {
      if (same_as[n] == n) continue;
      for (bool taken = true; taken;) {
        ++spare;
        taken = false;
        for (int m = 0; m < 256 && !taken; ++m) taken = (same_as[m] == m || m < n) && colours[m] == spare;
      }
      colours[n] = spare;
    }
  }

  static int write_packet(void* opaque, std::uint8_t* data, int size) {
    auto* self = static_cast<FfmpegClip*>(opaque);
    if (self->file_.write_all(data, static_cast<std::size_t>(size))) return size;
    self->write_errno_ = errno;
    return AVERROR(errno);
  }

  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<FfmpegClip*>(opaque);
    if (whence == AVSEEK_SIZE) {
      struct stat st;
      return ::fstat(self->file_.fd(), &st) == 0 ? st.st_size : AVERROR(errno);
    }
    const off_t at = ::lseek(self->file_.fd(), offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
  }

  bool start(std::string& error) {
    started_ = true;
    if (!file_.create()) {
      error = path_ + ": " + std::strerror(errno);
      return false;
    }
    int rc = avformat_alloc_output_context2(&format_, nullptr, kind_.muxer, nullptr);
    if (rc < 0) return set(error, "cannot start the clip", rc);
    encoder_ = avcodec_alloc_context3(codec_);
    if (!encoder_) return set(error, "cannot start the encoder", AVERROR(ENOMEM));
    pal8_ = codec_->id == AV_CODEC_ID_GIF;
    encoder_->width = out_w_;
    encoder_->height = out_h_;
    encoder_->sample_aspect_ratio = AVRational{1, 1};  // the picture has square pixels
    encoder_->time_base = AVRational{1, fps_};
    encoder_->framerate = AVRational{fps_, 1};
    encoder_->pix_fmt = pal8_ ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_YUV420P;
    encoder_->gop_size = 2 * fps_;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (codec_->id == AV_CODEC_ID_H264) {
      av_dict_set(&options, "crf", "10", 0);
      av_dict_set(&options, "preset", "medium", 0);
    } else if (codec_->id == AV_CODEC_ID_VP9 || codec_->id == AV_CODEC_ID_VP8) {
      av_dict_set(&options, "crf", "12", 0);
      av_dict_set(&options, "b", "0", 0);
      av_dict_set(&options, "deadline", "good", 0);
      av_dict_set(&options, "cpu-used", "4", 0);
    } else if (codec_->id == AV_CODEC_ID_MPEG4) {
      av_dict_set(&options, "qscale", "2", 0);
      encoder_->flags |= AV_CODEC_FLAG_QSCALE;
      encoder_->global_quality = FF_QP2LAMBDA * 2;
    }
    rc = avcodec_open2(encoder_, codec_, &options);
    av_dict_free(&options);
    if (rc < 0) return set(error, std::string("cannot open the encoder ") + codec_->name, rc);

    stream_ = avformat_new_stream(format_, nullptr);
    if (!stream_) return set(error, "cannot start the clip", AVERROR(ENOMEM));
    stream_->time_base = encoder_->time_base;
    stream_->avg_frame_rate = encoder_->framerate;
    rc = avcodec_parameters_from_context(stream_->codecpar, encoder_);
    if (rc < 0) return set(error, "cannot start the clip", rc);

    constexpr int io_size = 64 * 1024;
    auto* io_buffer = static_cast<std::uint8_t*>(av_malloc(io_size));
    if (!io_buffer) return set(error, "cannot start the clip", AVERROR(ENOMEM));
    format_->pb = avio_alloc_context(io_buffer, io_size, 1, this, nullptr, write_packet, seek);
    if (!format_->pb) {
      av_free(io_buffer);
      return set(error, "cannot start the clip", AVERROR(ENOMEM));
    }
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    rc = avformat_write_header(format_, nullptr);
    if (rc < 0) return set(error, "cannot start the clip", rc);

    picture_ = av_frame_alloc();
    if (!picture_) return set(error, "cannot make a frame", AVERROR(ENOMEM));
    picture_->format = encoder_->pix_fmt;
    picture_->width = out_w_;
    picture_->height = out_h_;
    rc = av_frame_get_buffer(picture_, 0);
    if (rc < 0) return set(error, "cannot make a frame", rc);
    if (!pal8_) {
      // Point sampling at the same size: each pixel's colour converted on its own.
      argb_.assign(static_cast<std::size_t>(out_w_) * out_h_, 0);
      scaler_ = sws_getContext(out_w_, out_h_, AV_PIX_FMT_RGB32, out_w_, out_h_, AV_PIX_FMT_YUV420P,
                               SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
      if (!scaler_) return set(error, "cannot convert the colours", AVERROR(EINVAL));
    }
    packet_ = av_packet_alloc();
    if (!packet_) return set(error, "cannot start the clip", AVERROR(ENOMEM));
    return true;
  }

  bool drain(std::string& error) {
    for (;;) {
      int rc = avcodec_receive_packet(encoder_, packet_);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) return fail(error, "cannot encode a frame", rc);
      if (packet_->duration == 0) packet_->duration = 1;
      av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      rc = av_interleaved_write_frame(format_, packet_);
      if (rc < 0 || write_errno_ != 0) return fail(error, "cannot write", rc < 0 ? rc : AVERROR(write_errno_));
    }
  }

  bool set(std::string& error, const std::string& what, int code) {
    error = path_ + ": " + what + ": " + av_message(code);
    return false;
  }

  // The clip is lost: the reason given (the write's own where there was one), the
  // temporary gone, nothing more taken.
  bool fail(std::string& error, const std::string& what = "", int code = 0) {
    if (write_errno_ != 0) error = path_ + ": " + std::strerror(write_errno_);
    else if (!what.empty()) set(error, what, code);
    else if (error.empty()) error = path_ + ": cannot write";
    done_ = true;
    release();
    return false;
  }

  void release_codec() {
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_packet_free(&packet_);
    av_frame_free(&picture_);
    avcodec_free_context(&encoder_);
  }

  void release() {
    release_codec();
    if (format_) {
      if (format_->pb) {
        av_freep(&format_->pb->buffer);
        avio_context_free(&format_->pb);
      }
      avformat_free_context(format_);
      format_ = nullptr;
    }
    file_.discard();
  }

  std::string path_;
  files::PendingFile file_;
  const Kind& kind_;
  const AVCodec* codec_;
  int fps_;
  int scale_;
  int out_w_, out_h_;
  std::vector<std::uint32_t> argb_;  // a framed frame on its way to the video's colours
  bool started_ = false;
  bool done_ = false;
  bool pal8_ = false;
  int write_errno_ = 0;
  std::int64_t next_pts_ = 0;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
};
#endif

}  // namespace

bool names_a_clip(const std::string& path) { return kind_of(path) != nullptr; }

bool names_another_video(const std::string& path) {
  for (const char* suffix : other_videos)
    if (ends_in(path, suffix)) return true;
  return false;
}

std::string clip_kinds() {
#ifdef TWIRL_WITH_CLIPS
  return ".mp4 (H.264), .webm (VP9) or .gif";
#else
  return "";
#endif
}

std::unique_ptr<Clip> make_clip(const std::string& path, int fps, int scale, std::string& error) {
  const Kind* kind = kind_of(path);
  if (!kind) {
    error = path + ": not a clip (.mp4, .webm or .gif)";
    return nullptr;
  }
#ifndef TWIRL_WITH_CLIPS
  // Built without FFmpeg: the name is still told from a folder's, and refused.
  (void)fps;
  (void)scale;
  error = path + ": this build writes no clips; name a folder for the frames";
  return nullptr;
#else
  av_log_set_level(AV_LOG_QUIET);  // a lost clip is told in one line of our own
  for (const char* name : kind->encoders) {
    if (!name) break;
    if (const AVCodec* codec = avcodec_find_encoder_by_name(name))
      return std::make_unique<FfmpegClip>(path, *kind, codec, fps, scale);
  }
  error = path + ": this FFmpeg has no encoder for " + kind->muxer;
  return nullptr;
#endif
}

}  // namespace host
