// Correctly rounded sine and cosine in integer arithmetic alone.
//
// The argument |x| = m * 2^e (m of 64 bits) is written as (q + f) * pi/2 with q whole and
// |f| <= 1/2, from the bits of 2/pi that matter at its exponent (the product m * 2^e * 2/pi
// taken modulo 4), so that the reduction is exact to the precision carried however large x
// is. Then r = |f| * pi/2 <= pi/4, and sin r = r * (1 - z S(z)), cos r = 1 - z C(z) with
// z = r^2, the two series summed by Horner's rule in fixed point of N words.
//
// Error bound at N words (u = 2^-64N; a "unit" below is one u of the value named):
//   f: the window of 2/pi leaves out less than 2^-126 units of 2^-128N, and the extracted
//     fraction is truncated to 2^-128N, so f is short by less than 1.0001 * 2^-128N. With at
//     most 64N - 3 leading zeros, |f| >= 2^(3 - 64N - 1), which makes that < 2^-1.9 u relative,
//     and keeping N words of it adds < 2 u.
//   r = |f| * pi/4 * 2: pi/4 truncated to N words (< 1.28 u relative), the product truncated
//     to N words (< 2 u): r is within 5.9 u relative (0 when |x| < 1/2, where r = |x|).
//   z: two truncations (< 2 units) and twice r's error (< 1.24 * 5.9 u absolute).
//   Horner: each coefficient within 1.2 units, each product truncated (1 unit), errors
//     carried on multiplied by z <= 0.62, the tail left out below 2^-6 units; with z's error
//     the sums are within 6.5 units, and z times them within 12 units.
//   So 1 - z S(z) >= 0.9 is within 13.4 u relative, the sine within 19.3 u and the cosine
//   (1 - z C(z) >= 0.7) within 17.2 u: both within 2^-(64N - 5) relative.
// The check allows 2^-(64N - 8) and rounds both ends of that interval: where they round
// alike, that is the correctly rounded value; where they do not (the true value lies close
// to a midpoint of the target format), N is raised and the value computed again. For N = 2
// that happens about once in 2^54 arguments. The loop ends because the sine and cosine of a
// nonzero rational number are transcendental, never a midpoint; the largest level, 2,048
// bits, is far more than any argument of these programs needs.
#include "frame/trig.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "frame/trig_tables.h"

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// Unsigned integers of K words, the least significant first.
template <int K>
using Words = std::array<u64, K>;

template <int A, int B>
Words<A + B> multiply(const Words<A>& a, const Words<B>& b) {
  Words<A + B> r{};
  for (int i = 0; i < A; ++i) {
    u64 carry = 0;
    for (int j = 0; j < B; ++j) {
      const u128 t = u128{a[i]} * b[j] + r[i + j] + carry;
      r[i + j] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
    r[i + B] = carry;
  }
  return r;
}

// The product of two fractions of N words, truncated to N words.
template <int N>
Words<N> multiply_high(const Words<N>& a, const Words<N>& b) {
  const Words<2 * N> p = multiply<N, N>(a, b);
  Words<N> r;
  std::copy(p.begin() + N, p.end(), r.begin());
  return r;
}

template <int K>
Words<K> subtract(const Words<K>& a, const Words<K>& b) {
  Words<K> r;
  u64 borrow = 0;
  for (int i = 0; i < K; ++i) {
    const u128 t = u128{a[i]} - b[i] - borrow;
    r[i] = static_cast<u64>(t);
    borrow = static_cast<u64>(t >> 64) & 1;
  }
  return r;
}

template <int K>
Words<K> add(const Words<K>& a, const Words<K>& b) {
  Words<K> r;
  u64 carry = 0;
  for (int i = 0; i < K; ++i) {
    const u128 t = u128{a[i]} + b[i] + carry;
    r[i] = static_cast<u64>(t);
    carry = static_cast<u64>(t >> 64);
  }
  return r;
}

template <int K>
int bit_length(const Words<K>& a) {
  for (int i = K - 1; i >= 0; --i)
    if (a[i] != 0) return 64 * i + std::bit_width(a[i]);
  return 0;
}

template <int K>
bool bit(const Words<K>& a, int position) {
  if (position < 0 || position >= 64 * K) return false;
  return ((a[position / 64] >> (position % 64)) & 1) != 0;
}

// The K words of a from bit `low` up, zero beyond its top (low >= 0).
template <int K, int S>
Words<K> bits_from(const Words<S>& a, int low) {
  Words<K> r{};
  const int whole = low / 64;
  const int part = low % 64;
  for (int i = 0; i < K; ++i) {
    const int j = i + whole;
    u64 v = j < S ? a[j] >> part : 0;
    if (part != 0 && j + 1 < S) v |= a[j + 1] << (64 - part);
    r[i] = v;
  }
  return r;
}

template <int K>
Words<K> shift_left(const Words<K>& a, int bits) {
  Words<K> r{};
  const int whole = bits / 64;
  const int part = bits % 64;
  for (int i = K - 1; i >= whole; --i) {
    u64 v = a[i - whole] << part;
    if (part != 0 && i - whole - 1 >= 0) v |= a[i - whole - 1] >> (64 - part);
    r[i] = v;
  }
  return r;
}

template <int K>
Words<K> shift_right(const Words<K>& a, int bits) {
  if (bits >= 64 * K) return Words<K>{};
  return bits_from<K, K>(a, bits);
}

// Whether some bit of a below `position` is set.
template <int K>
bool any_below(const Words<K>& a, int position) {
  if (position >= 64 * K) return bit_length<K>(a) != 0;
  for (int i = 0; i < position / 64; ++i)
    if (a[i] != 0) return true;
  return position % 64 != 0 && (a[position / 64] & ((u64{1} << (position % 64)) - 1)) != 0;
}

// The coefficients 1/(2i+1)! and 1/(2i)! as fractions of N words, i = 1 .. terms.
template <int N>
struct Series {
  std::vector<Words<N>> sine;
  std::vector<Words<N>> cosine;
  int terms = 0;

  Series() {
    // Enough terms that the first one left out, z^i/(2i)! with z <= 0.617, is below 2^-6 of
    // the last place. Counted in doubles renormalised at every step, so that no underflow
    // can cut the count short.
    double t = 1.0;
    int scale = 0;
    while (true) {
      ++terms;
      t *= 0.617 / ((2.0 * terms - 1.0) * (2.0 * terms));
      int e;
      t = std::frexp(t, &e);
      scale += e;
      if (scale < -(64 * N + 6)) break;
    }
    // 1/k! by division by k, truncated at every step: each stays within 1.2 units.
    Words<N> f{};
    f[N - 1] = u64{1} << 63;  // 1/2!
    sine.resize(terms + 1);
    cosine.resize(terms + 1);
    cosine[1] = f;
    for (int k = 3; k <= 2 * terms + 1; ++k) {
      u128 rest = 0;
      for (int i = N - 1; i >= 0; --i) {
        const u128 v = (rest << 64) | f[i];
        f[i] = static_cast<u64>(v / static_cast<unsigned>(k));
        rest = v % static_cast<unsigned>(k);
      }
      if (k % 2 == 1) sine[(k - 1) / 2] = f;
      else cosine[k / 2] = f;
    }
    count_terms();
  }

  // z * (c1 - z * (c2 - ... z * c_t)) for both series at once, two chains of products
  // that do not wait for each other. t is as many terms as this z needs: the first left
  // out is below 2^-6 of the last place for every z below 2^(bit length of z - 64N), as
  // for the largest z of all with t = terms. Fewer terms only leave out terms smaller
  // than that, so the error bound holds as it is.
  void times_z(const Words<N>& z, Words<N>& ds, Words<N>& dc) const {
    const int t = terms_for[bit_length<N>(z)];
    Words<N> s = sine[t], c = cosine[t];
    for (int i = t - 1; i >= 1; --i) {
      s = subtract<N>(sine[i], multiply_high<N>(z, s));
      c = subtract<N>(cosine[i], multiply_high<N>(z, c));
    }
    ds = multiply_high<N>(z, s);
    dc = multiply_high<N>(z, c);
  }

  // terms_for[L]: the terms a z of bit length L needs. Counted in base-2 logarithms
  // (2^-64N and below underflow no count that way), with one bit to spare for their
  // rounding, and never more than the coefficients there are.
  std::array<int, 64 * N + 1> terms_for{};
  void count_terms() {
    for (int length = 0; length <= 64 * N; ++length) {
      const double log_z = std::min(std::log2(0.617), static_cast<double>(length - 64 * N));
      double log_t = 0;
      int n = 0;
      while (n < terms) {
        ++n;
        log_t += log_z - std::log2((2.0 * n - 1.0) * (2.0 * n));
        if (log_t < -(64 * N + 7)) break;
      }
      terms_for[length] = n;
    }
  }
};

template <int N>
const Series<N>& series() {
  static const Series<N> s;
  return s;
}

// |x| = m * 2^e with m's top bit set.
struct Argument {
  u64 m;
  int e;
};

// The value (-1)^negative * a * 2^e, known within a relative 2^-accuracy, rounded to
// `precision` bits; false when the two ends of that interval round differently.
template <int K>
bool round_known(bool negative, const Words<K>& a, int e, int accuracy, int precision, int lowest, RoundedReal& out) {
  // accuracy 0 asks for the nearest to a itself.
  Words<K> err{};
  if (accuracy > 0) {
    Words<K> one{};
    one[0] = 1;
    err = add<K>(shift_right<K>(a, accuracy), one);
  }
  const auto round = [&](const Words<K>& v, RoundedReal& r) {
    const int length = bit_length<K>(v);
    const int lsb = std::max(e + length - precision, lowest);
    const int drop = lsb - e;
    if (drop < 1) return false;
    const Words<K> high = shift_right<K>(v, drop);
    u128 kept = high[0];
    const bool half = bit<K>(v, drop - 1);
    if (half && !any_below<K>(v, drop - 1) && accuracy > 0) return false;  // a midpoint: undecided
    if (half) ++kept;
    r = {negative, lsb, static_cast<u64>(kept)};
    if (kept >> precision != 0) r = {negative, lsb + 1, static_cast<u64>(kept >> 1)};
    return true;
  };
  RoundedReal low, high;
  if (!round(subtract<K>(a, err), low) || !round(add<K>(a, err), high) || !(low == high)) return false;
  out = low;
  return true;
}

template <int N>
bool attempt(bool negative, const Argument& x, int precision, int lowest, bool force, RoundedSinCos& out) {
  Words<N> r{};  // r = R * 2^(-64N - k), R's top bit set
  int k;
  unsigned quadrant = 0;
  bool f_negative = false;
  if (x.e < -64) {  // |x| < 1/2: r is x itself
    r[N - 1] = x.m;
    k = -x.e - 64;
  } else {
    // The words of 2/pi from the one holding bit e - 1 on: every bit before contributes a
    // multiple of 4 quarter turns (m * 2^(e - j) with j <= e - 2).
    constexpr int window_words = 2 * N + 4;
    const int first = std::max(1, x.e - 1);
    const int w = (first - 1) / 64;
    Words<window_words> window;
    for (int i = 0; i < window_words; ++i) window[window_words - 1 - i] = trig_tables::two_over_pi[w + i];
    const Words<window_words + 1> p = multiply<1, window_words>(Words<1>{x.m}, window);
    // Bit `low` of p is worth 2^-128N quarter turns: 2N words of fraction, then the turns.
    const int low = 64 * window_words + 64 * w - x.e - 128 * N;
    const Words<2 * N + 1> y = bits_from<2 * N + 1, window_words + 1>(p, low);
    quadrant = static_cast<unsigned>(y[2 * N] & 3);
    Words<2 * N> f;
    std::copy(y.begin(), y.begin() + 2 * N, f.begin());
    if ((f[2 * N - 1] >> 63) != 0) {  // at least half a turn: the next one, less f
      ++quadrant;
      f = subtract<2 * N>(Words<2 * N>{}, f);
      f_negative = true;
    }
    const int length = bit_length<2 * N>(f);
    const int zeros = 128 * N - length;
    if (length == 0 || zeros > 64 * N - 3) {
      if (!force) return false;
      if (length == 0) return false;
    }
    const Words<2 * N> normal = shift_left<2 * N>(f, zeros);
    Words<N> fraction, quarter_pi;
    std::copy(normal.begin() + N, normal.end(), fraction.begin());
    for (int i = 0; i < N; ++i) quarter_pi[N - 1 - i] = trig_tables::pi_over_4[i];
    Words<2 * N> product = multiply<N, N>(fraction, quarter_pi);
    const int lift = (product[2 * N - 1] >> 63) != 0 ? 0 : 1;
    product = shift_left<2 * N>(product, lift);
    std::copy(product.begin() + N, product.end(), r.begin());
    k = zeros + lift - 1;
  }

  const Series<N>& s = series<N>();
  const Words<N> z = 2 * k >= 64 * N ? Words<N>{} : shift_right<N>(multiply_high<N>(r, r), 2 * k);
  Words<N> ds, dc;
  s.times_z(z, ds, dc);
  Words<N + 1> unit{};
  unit[N] = 1;
  Words<N + 1> wide_ds{}, wide_dc{};
  std::copy(ds.begin(), ds.end(), wide_ds.begin());
  std::copy(dc.begin(), dc.end(), wide_dc.begin());
  // sin r = R * (1 - ds) * 2^(-128N - k), cos r = (1 - dc) * 2^-64N.
  const Words<2 * N + 1> sine = multiply<N, N + 1>(r, subtract<N + 1>(unit, wide_ds));
  const Words<N + 1> cosine = subtract<N + 1>(unit, wide_dc);
  const int sine_e = -128 * N - k;
  const int cosine_e = -64 * N;

  // sin and cos of (q + f) * pi/2 from those of t = f * pi/2 (= -r when f < 0).
  const bool q_odd = (quadrant & 1) != 0;
  const bool sin_flip = (quadrant & 2) != 0;        // q = 2, 3
  const bool cos_flip = ((quadrant + 1) & 2) != 0;  // q = 1, 2
  const int accuracy = 64 * N - 8;
  bool ok;
  if (!q_odd) {
    ok = round_known<2 * N + 1>(negative != (sin_flip != f_negative), sine, sine_e, accuracy, precision, lowest,
                                out.sin) &&
         round_known<N + 1>(cos_flip, cosine, cosine_e, accuracy, precision, lowest, out.cos);
  } else {
    ok = round_known<N + 1>(negative != sin_flip, cosine, cosine_e, accuracy, precision, lowest, out.sin) &&
         round_known<2 * N + 1>(cos_flip != f_negative, sine, sine_e, accuracy, precision, lowest, out.cos);
  }
  if (ok || !force) return ok;
  // Out of levels (never seen): the nearest to the value computed.
  if (!q_odd) {
    round_known<2 * N + 1>(negative != (sin_flip != f_negative), sine, sine_e, 0, precision, lowest, out.sin);
    round_known<N + 1>(cos_flip, cosine, cosine_e, 0, precision, lowest, out.cos);
  } else {
    round_known<N + 1>(negative != sin_flip, cosine, cosine_e, 0, precision, lowest, out.sin);
    round_known<2 * N + 1>(cos_flip != f_negative, sine, sine_e, 0, precision, lowest, out.cos);
  }
  return true;
}

}  // namespace

RoundedSinCos sincos_rounded(const ExtendedBits& x, int precision, int lowest) {
  if (x.significand == 0) {
    const int p = precision - 1;
    return {{x.negative, 0, 0}, {false, -p, u64{1} << p}};
  }
  const int zeros = std::countl_zero(x.significand);
  const Argument a{x.significand << zeros, std::max<int>(x.exponent, 1) - 16446 - zeros};
  RoundedSinCos out;
  if (attempt<2>(x.negative, a, precision, lowest, false, out)) return out;
  if (attempt<4>(x.negative, a, precision, lowest, false, out)) return out;
  if (attempt<8>(x.negative, a, precision, lowest, false, out)) return out;
  attempt<32>(x.negative, a, precision, lowest, true, out);
  return out;
}
