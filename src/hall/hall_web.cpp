/*
 * Turns a request target into an HTTP answer from one folder. serve decodes the target, resolves
 * it under root_, gets the file from load, then picks a coding, its ETag, and either a 304 or the
 * body. load opens and stats the file on each call but reads and compresses it only when the
 * cached entry no longer matches. mutex_ guards just the files_ map: reading and compressing run
 * outside it, so two threads may build the same entry and the later one stays. Entries are shared
 * and const, so an answer being built keeps its file even if the map replaces it.
 */
#include "hall/hall_web.h"

#include <brotli/encode.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace sq::hall {
namespace {

// The two strings go into the JSON unescaped, so callers must pass text without quotes,
// backslashes or control characters; the calls here pass fixed literals.
HttpResponse plainRefusal(int status, const std::string& error, const std::string& message) {
  HttpResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  r.body = "{\"error\":\"" + error + "\",\"message\":\"" + message + "\"}";
  return r;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a target, %-escapes undone; false for a bad escape.
bool decodePath(const std::string& target, std::string& out) {
  // The query and fragment are cut off before decoding, so an escaped %3F stays part of the file's
  // name instead of starting a query.
  const std::string path = target.substr(0, target.find_first_of("?#"));
  out.clear();
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out.push_back(path[i]);
      continue;
    }
    // An escape cut short by the end of the path gives -1 here and is refused below. For "%41", hi
    // is 4 and lo is 1, giving 65, the letter A.
    const int hi = i + 1 < path.size() ? hexValue(path[i + 1]) : -1;
    const int lo = i + 2 < path.size() ? hexValue(path[i + 2]) : -1;
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
    // Skips the two digits; the loop's own step passes the percent sign. The output is not decoded
    // again, so "%2541" becomes the text "%41".
    i += 2;
  }
  return true;
}

std::string typeOf(const std::string& path) {
  static const std::map<std::string, std::string> TYPES = {
      {"html", "text/html; charset=utf-8"},       {"js", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},         {"wasm", "application/wasm"},
      {"json", "application/json"},               {"webmanifest", "application/manifest+json"},
      {"svg", "image/svg+xml"},                   {"png", "image/png"},
      {"txt", "text/plain; charset=utf-8"},       {"ico", "image/x-icon"},
      {"sqr", "text/plain; charset=utf-8"}};
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a directory: "/a.b/readme" has no extension. The lookup
  // below is case-sensitive, so "PNG" also falls back to the generic type.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "application/octet-stream";
  const auto it = TYPES.find(path.substr(dot + 1));
  return it == TYPES.end() ? "application/octet-stream" : it->second;
}

bool compressible(const std::string& type) {
  return type.starts_with("text/") || type.starts_with("application/json") || type == "application/wasm" ||
         type == "application/manifest+json" || type == "image/svg+xml";
}

}  // namespace

std::string gzipOf(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);  // 15 + 16: a gzip wrapper
  // The bound is asked for after deflateInit2, so it allows for the gzip wrapper, and a single
  // deflate call with Z_FINISH has room to complete.
  std::string out(deflateBound(&z, data.size()), '\0');
  // zlib declares its input pointer non-const but does not write through it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

namespace {

std::string brotliOf(const std::string& data) {
  // size goes in as the buffer's capacity and comes back as the compressed length. A failed
  // encoding returns an empty string, which load takes as having no brotli form.
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  std::string out(size, '\0');
  // The best quality for what is small; large files (the program's wasm)
  // at a quality that takes a moment rather than seconds, once.
  const int quality = data.size() <= 512 * 1024 ? BROTLI_MAX_QUALITY : 9;
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size, reinterpret_cast<uint8_t*>(out.data())))
    return {};
  out.resize(size);
  return out;
}

}  // namespace

// Walks the comma-separated items and decides on the first whose name matches. The item's name is
// lowered but `coding` is not, so callers pass it in lower case. A "*" item is not treated as a
// wildcard. "gzip;q=0, br" gives false for gzip and true for br.
bool acceptsCoding(const std::string& acceptEncoding, const std::string& coding) {
  std::size_t at = 0;
  while (at <= acceptEncoding.size()) {
    std::size_t end = acceptEncoding.find(',', at);
    if (end == std::string::npos) end = acceptEncoding.size();
    std::string item = acceptEncoding.substr(at, end - at);
    // Moves on before the checks, so the `continue` below cannot loop on the same item. After the
    // last item this is size + 1, which ends the loop.
    at = end + 1;
    const std::size_t semi = item.find(';');
    std::string name = item.substr(0, semi);
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != coding) continue;
    if (semi != std::string::npos) {
      std::string q = item.substr(semi + 1);
      // Blanks are removed so that "; q = 0" reads as "q=0". A weight above zero counts as
      // acceptance; weights are not ranked against each other.
      q.erase(std::remove_if(q.begin(), q.end(), [](unsigned char c) { return std::isspace(c); }), q.end());
      if (q.starts_with("q=") && std::strtod(q.c_str() + 2, nullptr) <= 0) return false;
    }
    return true;
  }
  return false;
}

bool hashedName(const std::string& name) {
  const std::string base = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
  std::size_t run = 0;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (hexValue(base[i]) >= 0) {
      ++run;
      continue;
    }
    // In page.3f9a01bc.js the run is 8 when the second dot is reached at index 13, and index 4
    // holds the first dot, so the name counts. `i > run` keeps the index from going below zero: in
    // "3f9a01bc.js" both are 8, and the name is not hashed.
    if (base[i] == '.' && run >= 8 && i > run && base[i - run - 1] == '.') return true;
    run = 0;
  }
  return false;
}

WebFolder::WebFolder(const std::string& folder) {
  // realpath allocates its result, so each way out has to free it; free accepts the null of a
  // failed call.
  char* real = realpath(folder.c_str(), nullptr);
  struct stat st {};
  if (!real || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::free(real);
    throw std::runtime_error("the page's folder " + folder + " cannot be served");
  }
  root_ = real;
  std::free(real);
  // Code elsewhere appends "/" to root_, so the filesystem root is kept as an empty string to
  // avoid a double slash.
  if (root_ == "/") root_.clear();
}

std::shared_ptr<const WebFolder::File> WebFolder::load(const std::string& realPath) {
  // Non-blocking: a FIFO planted in the folder must not hold a thread on open.
  const int fd = open(realPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  // The check is made on the open descriptor, so it concerns the very file that is read below,
  // whatever happens to the path meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  {
    std::lock_guard lock(mutex_);
    const auto it = files_.find(realPath);
    // The inode catches a file swapped for another with equal size and time.
    if (it != files_.end() && it->second->mtime == st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec &&
        it->second->size == st.st_size && it->second->inode == static_cast<long long>(st.st_ino)) {
      ::close(fd);
      return it->second;
    }
  }
  auto file = std::make_shared<File>();
  file->mtime = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  file->size = st.st_size;
  file->inode = static_cast<long long>(st.st_ino);
  std::string data;
  data.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = read(fd, data.data() + got, data.size() - got);
    // A file that ends early stops the loop, and data is then cut to what was read.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  data.resize(got);
  file->type = typeOf(realPath);
  file->cacheControl = hashedName(realPath) ? "public, max-age=31536000, immutable" : "no-cache";
  // The ETag names this version of the file: its size and modification time.
  char tag[64];
  std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(file->size),
                static_cast<unsigned long long>(file->mtime));
  file->etag = tag;
  // Small files are left plain, and a compressed form is kept only when it is smaller than the
  // original. An absent form is a null pointer, which serve tests.
  if (compressible(file->type) && data.size() > 256) {
    auto gz = std::make_shared<const std::string>(gzipOf(data));
    if (gz->size() < data.size()) file->gzip = gz;
    auto br = std::make_shared<const std::string>(brotliOf(data));
    if (!br->empty() && br->size() < data.size()) file->brotli = br;
  }
  file->plain = std::make_shared<const std::string>(std::move(data));
  std::lock_guard lock(mutex_);
  files_[realPath] = file;
  return file;
}

HttpResponse WebFolder::serve(const std::string& target, const std::string& acceptEncoding, const std::string& ifNoneMatch) {
  std::string path;
  if (!decodePath(target, path) || path.find('\0') != std::string::npos || !path.starts_with("/"))
    return plainRefusal(400, "bad-path", "the path cannot name a file");
  // Only a path with a trailing slash gets the index. A directory named without one resolves, but
  // load refuses it as not a regular file, giving 404.
  if (path.ends_with("/")) path += "index.html";
  const std::string joined = root_ + path;
  char* real = realpath(joined.c_str(), nullptr);
  if (!real) return plainRefusal(404, "not-found", "nothing is here");
  const std::string resolved = real;
  // The comparison below includes the slash, so with root "/srv/page" a link into "/srv/page2"
  // does not pass as inside.
  std::free(real);
  // Inside the folder after every link is followed, or not served at all.
  if (!resolved.starts_with(root_ + "/")) return plainRefusal(404, "not-found", "nothing is here");
  const std::shared_ptr<const File> file = load(resolved);
  if (!file) return plainRefusal(404, "not-found", "nothing is here");

  HttpResponse r;
  // Each coding is a representation of its own, with an ETag of its own.
  std::shared_ptr<const std::string> body = file->plain;
  std::string etag = file->etag, coding;
  // Brotli wins over gzip whenever both are accepted, whatever weights the client gave them.
  if (file->brotli && acceptsCoding(acceptEncoding, "br")) {
    body = file->brotli;
    coding = "br";
  } else if (file->gzip && acceptsCoding(acceptEncoding, "gzip")) {
    body = file->gzip;
    coding = "gzip";
  }
  // The suffix goes inside the closing quote: "ff-1" served as brotli becomes "ff-1-br".
  if (!coding.empty()) etag.insert(etag.size() - 1, "-" + coding);
  r.headers = {{"Cache-Control", file->cacheControl}, {"ETag", etag}};
  // Sent even with the plain body, since a shared cache must know that another Accept-Encoding
  // could get a different one.
  if (file->gzip || file->brotli) r.headers.emplace_back("Vary", "Accept-Encoding");
  // The header may list several tags, so the tag is searched for within it. The quotes are part of
  // the search, which keeps a tag from matching inside a longer one.
  if (!ifNoneMatch.empty() && (ifNoneMatch == "*" || ifNoneMatch.find(etag) != std::string::npos)) {
    r.status = 304;
    return r;
  }
  r.headers.emplace_back("Content-Type", file->type);
  if (!coding.empty()) r.headers.emplace_back("Content-Encoding", coding);
  r.body = *body;
  return r;
}

}  // namespace sq::hall
