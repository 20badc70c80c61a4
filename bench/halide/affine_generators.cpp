// The Halide peer's pipelines, compiled ahead of time at build time: a nearest-neighbour
// affine warp of the 320x200 picture into the 200x200 window, one thread, scheduled for the
// processor the build runs on. Two forms:
// - affine_fixed: from the 16.16 sums of FastRotateScale (its sinas, cosas, xc and yc), in
//   wrapping 32-bit arithmetic, so it draws that engine's very pixels;
// - affine_float: the mapping as a general library's user would write it, in float, with
//   the truncating engines' bounds (0 <= t < 320 and 0 <= t < 200) and truncation.
#include <Halide.h>

namespace {

using namespace Halide;

// The window is written in rows of 200, the picture read in rows of 320; both are fixed so
// that the pipeline needs no bounds of its own at run time.
void fix_shapes(auto& picture, auto& window) {
  picture.dim(0).set_bounds(0, 320);
  picture.dim(1).set_bounds(0, 200).set_stride(320);
  window.dim(0).set_bounds(0, 200);
  window.dim(1).set_bounds(0, 200).set_stride(200);
}

// Each row vectorised at the processor's natural width for the 32-bit sums (16 lanes with
// AVX-512, 8 with AVX2): on an AVX-512 host that measured faster than the byte width (64)
// or half of it. The texel fetch is a gather, which Halide lowers as the target allows.
void schedule(auto& window, const Var& x, const Target& target) {
  window.vectorize(x, target.natural_vector_size<int32_t>());
}

class AffineFixed : public Generator<AffineFixed> {
 public:
  Input<Buffer<uint8_t, 2>> picture{"picture"};
  Input<int32_t> sinas{"sinas"}, cosas{"cosas"}, xc{"xc"}, yc{"yc"};
  Output<Buffer<uint8_t, 2>> window{"window"};

  void generate() {
    Var x("x"), y("y");
    const auto u = [](Expr e) { return cast<uint32_t>(e); };
    // Window pixel (x, y): xlong = xc + x cosas + y sinas, ylong = yc - x sinas + y cosas,
    // the same 32-bit values the plain stepping reaches; unsigned, so that they wrap.
    Expr xlong = reinterpret<int32_t>(u(xc) + u(cosas) * u(x) + u(sinas) * u(y));
    Expr ylong = reinterpret<int32_t>(u(yc) - u(sinas) * u(x) + u(cosas) * u(y));
    Expr tx = xlong >> 16, ty = ylong >> 16;
    Expr inside = tx >= 0 && tx < 320 && ty >= 0 && ty < 200;
    window(x, y) = select(inside, picture(clamp(tx, 0, 319), clamp(ty, 0, 199)), cast<uint8_t>(0));
    fix_shapes(picture, window);
    schedule(window, x, get_target());
  }
};

class AffineFloat : public Generator<AffineFloat> {
 public:
  Input<Buffer<uint8_t, 2>> picture{"picture"};
  // Texture point of window pixel (x, y): (a x + b y + c, d x + e y + f).
  Input<float> a{"a"}, b{"b"}, c{"c"}, d{"d"}, e{"e"}, f{"f"};
  Output<Buffer<uint8_t, 2>> window{"window"};

  void generate() {
    Var x("x"), y("y");
    Expr fx = cast<float>(x), fy = cast<float>(y);
    Expr tx = a * fx + b * fy + c, ty = d * fx + e * fy + f;
    Expr inside = tx >= 0.0f && tx < 320.0f && ty >= 0.0f && ty < 200.0f;
    // Clamped before the conversion, which is undefined for a float out of range.
    Expr X = cast<int32_t>(clamp(tx, 0.0f, 319.0f)), Y = cast<int32_t>(clamp(ty, 0.0f, 199.0f));
    window(x, y) = select(inside, picture(X, Y), cast<uint8_t>(0));
    fix_shapes(picture, window);
    schedule(window, x, get_target());
  }
};

}  // namespace

HALIDE_REGISTER_GENERATOR(AffineFixed, affine_fixed)
HALIDE_REGISTER_GENERATOR(AffineFloat, affine_float)
