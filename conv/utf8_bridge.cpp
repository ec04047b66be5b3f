#include "conv/utf8_bridge.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "conv/cp1251.h"
#include "conv/kernels.h"

namespace {

// The lenient decoder, one code unit at a time: calls emit(code unit) for each sequence and returns the offset of
// the first sequence that fails, if any.
template <typename Emit>
std::optional<std::size_t> decode_utf8(std::string_view text, Emit emit) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      emit(static_cast<char16_t>(b));
      ++i;
    } else if (!opens_three(b)) {
      if (i + 1 >= n || !is_trail(s[i + 1])) return i;
      emit(static_cast<char16_t>(((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu)));
      i += 2;
    } else {
      if (i + 1 >= n || !is_trail(s[i + 1]) || i + 2 >= n || !is_trail(s[i + 2])) return i;
      emit(static_cast<char16_t>(((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu)));
      i += 3;
    }
  }
  return std::nullopt;
}

}  // namespace

std::u16string Norm_WideConvert(std::string_view text) {
  std::u16string wide(text.size(), u'\0');
  std::transform(text.begin(), text.end(), wide.begin(),
                 [](char c) { return kCp1251ToWide[static_cast<unsigned char>(c)]; });
  return wide;
}

std::string Wide_NormConvert(std::u16string_view text) {
  std::string norm(text.size(), '\0');
  std::transform(text.begin(), text.end(), norm.begin(), [](char16_t u) { return static_cast<char>(kWideToCp1251[u]); });
  return norm;
}

std::string Wide_Utf8Convert(std::u16string_view text) {
  std::string utf8(text.size() * 3, '\0');
  auto* out = reinterpret_cast<unsigned char*>(utf8.data());
  for (const char16_t u : text) {
    if (u < 0x80) {
      *out++ = static_cast<unsigned char>(u);
    } else if (u < 0x800) {
      *out++ = static_cast<unsigned char>(0xC0 | (u >> 6));
      *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    } else {
      *out++ = static_cast<unsigned char>(0xE0 | (u >> 12));
      *out++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    }
  }
  utf8.resize(static_cast<std::size_t>(out - reinterpret_cast<unsigned char*>(utf8.data())));
  return utf8;
}

std::u16string Utf8_WideConvert(std::string_view text) {
  std::u16string wide(text.size(), u'\0');
  std::size_t w = 0;
  if (decode_utf8(text, [&](char16_t u) { wide[w++] = u; })) return {};
  wide.resize(w);
  return wide;
}

std::size_t norm_utf8_size(std::string_view text) {
  return conv_kernels::best().norm_utf8_size(text.data(), text.size());
}

std::size_t norm_utf8_into(std::string_view text, char* out) {
  return conv_kernels::best().norm_utf8(text.data(), text.size(), out);
}

std::string Norm_Utf8Convert(std::string_view text) {
  const conv_kernels::Kernels& k = conv_kernels::best();
  std::string utf8(k.norm_utf8_size(text.data(), text.size()), '\0');
  k.norm_utf8(text.data(), text.size(), utf8.data());
  return utf8;
}

Utf8Step utf8_norm_step(std::string_view text, char* out, bool last) {
  const auto r = conv_kernels::best().utf8_norm(text.data(), text.size(), out, last);
  return {r.read, r.written, r.refused};
}

Utf8Decoded Utf8_NormDecode(std::string_view text) {
  Utf8Decoded decoded;
  decoded.text.resize(text.size());
  const auto r = conv_kernels::best().utf8_norm(text.data(), text.size(), decoded.text.data(), true);
  if (r.refused) {
    decoded.text = std::string();
    decoded.fault = r.read;
  } else {
    decoded.text.resize(r.written);
  }
  return decoded;
}

std::string Utf8_NormConvert(std::string_view text) { return std::move(Utf8_NormDecode(text).text); }

std::optional<std::size_t> Utf8_FirstFault(std::string_view text) {
  // Converts into a small scratch buffer and throws the text away: only where it fails matters.
  std::array<char, 16384> scratch;
  std::size_t done = 0;
  while (done < text.size()) {
    const std::size_t piece = std::min(scratch.size(), text.size() - done);
    const bool last = done + piece == text.size();
    const auto r = conv_kernels::best().utf8_norm(text.data() + done, piece, scratch.data(), last);
    if (r.refused) return done + r.read;
    done += r.read;  // a sequence cut off by the piece's end starts the next piece
  }
  return std::nullopt;
}

std::size_t Utf8NormStream::feed(std::string_view piece, char* out) {
  if (fault_) return 0;
  std::size_t written = 0;
  std::size_t used = 0;
  if (carry_size_ > 0) {
    // Complete the cut-off sequence with the first bytes of this piece.
    unsigned char joined[3];
    std::memcpy(joined, carry_, carry_size_);
    const std::size_t more = std::min<std::size_t>(3 - carry_size_, piece.size());
    std::memcpy(joined + carry_size_, piece.data(), more);
    const std::size_t have = carry_size_ + more;
    const auto r = conv_kernels::portable().utf8_norm(reinterpret_cast<const char*>(joined), have, out, false);
    if (r.refused) {
      fault_ = offset_ - carry_size_;
      return 0;
    }
    if (r.read == 0) {  // still cut off: the piece was shorter than what the sequence lacks
      std::memcpy(carry_ + carry_size_, piece.data(), more);
      carry_size_ += more;
      offset_ += piece.size();
      return 0;
    }
    // The joined sequence is the first one; bytes after it belong to the piece proper.
    written = r.written;
    used = r.read - carry_size_;
    carry_size_ = 0;
  }
  const std::string_view rest = piece.substr(used);
  const auto r = conv_kernels::best().utf8_norm(rest.data(), rest.size(), out + written, false);
  if (r.refused) {
    fault_ = offset_ + used + r.read;
    return 0;
  }
  written += r.written;
  carry_size_ = rest.size() - r.read;
  std::memcpy(carry_, rest.data() + r.read, carry_size_);
  offset_ += piece.size();
  return written;
}

bool Utf8NormStream::finish() {
  if (!fault_ && carry_size_ > 0) fault_ = offset_ - carry_size_;
  carry_size_ = 0;
  return !fault_;
}
