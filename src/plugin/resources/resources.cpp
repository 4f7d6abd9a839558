#include "plugin/resources/resources.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace plugin::resources {
namespace {

// A text in double quotes with backslash escapes, as error messages show paths.
std::string quote(std::string_view s) {
  constexpr std::string_view controls = "\a\b\f\n\r\t\v";
  constexpr std::string_view letters = "abfnrtv";
  std::string out = "\"";
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (auto i = controls.find(c); i != std::string_view::npos) {
      out += '\\';
      out += letters[i];
    } else if (u < 0x20 || u == 0x7f) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

sdk::Result<std::string> gunzip(std::span<const unsigned char> data) {
  z_stream zs{};
  // 16 + MAX_WBITS: a gzip wrapper is required, a bare zlib stream is refused.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
    return sdk::Error("gzip: cannot start decompression");
  }
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());

  // The trailer's last four bytes state the size (modulo 4 GiB). With room
  // for all of it, zlib finishes in one step and never allocates its 32 KiB
  // window; a trailer that lies only costs more steps.
  std::size_t room = 16384;
  if (data.size() >= 18) {
    const auto* t = data.data() + data.size() - 4;
    const std::size_t stated = t[0] | (t[1] << 8) | (t[2] << 16) | (std::size_t{t[3]} << 24);
    room = std::clamp<std::size_t>(stated, 1, 1 << 20);
  }
  std::string out;
  int rc = Z_OK;
  do {
    const std::size_t have = out.size();
    out.resize(have + room);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + have);
    zs.avail_out = static_cast<uInt>(room);
    rc = inflate(&zs, Z_FINISH);
    out.resize(out.size() - zs.avail_out);
    room = 16384;
    // Z_BUF_ERROR with the output full only asks for more room.
  } while (rc == Z_OK || (rc == Z_BUF_ERROR && zs.avail_out == 0));

  std::string failure;
  if (rc == Z_STREAM_END) {
    if (zs.avail_in != 0) failure = "gzip: trailing data after the stream";
  } else if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
    failure = "unexpected EOF";
  } else {
    failure = std::string("gzip: ") + (zs.msg ? zs.msg : "corrupt data");
  }
  inflateEnd(&zs);
  if (!failure.empty()) return sdk::Error(failure);
  return out;
}

}  // namespace

sdk::Result<std::string> AssetFrom(std::span<const EmbeddedFile> files, std::string_view path) {
  std::string canonical(path);
  std::replace(canonical.begin(), canonical.end(), '\\', '/');

  auto it = std::find_if(files.begin(), files.end(),
                         [&](const EmbeddedFile& f) { return f.path == canonical; });
  if (it == files.end()) {
    return sdk::Error("Asset " + std::string(path) + " not found", sdk::Error::Kind::NotExist);
  }
  auto bytes = gunzip(it->gzip);
  if (!bytes) {
    return sdk::Error("Asset " + std::string(path) + " can't read by error: Read " +
                      quote(canonical) + ": " + bytes.error().Message());
  }
  return std::move(bytes).value();
}

sdk::Result<std::string> Asset(std::string_view path) { return AssetFrom(EmbeddedFiles(), path); }

}  // namespace plugin::resources
