// The page's files, served from one folder: only regular files inside it
// (every link resolved and the result checked to be inside), each kept
// ready in memory with its compressed forms (brotli, gzip) and an ETag, and
// cache headers by kind: a file whose name carries a content hash is
// immutable, every other file (the index, the service worker) is
// revalidated on each use.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "hall/hall_frontdoor.h"

namespace sq::hall {

class WebFolder {
 public:
  // Throws std::runtime_error when the folder cannot be served.
  explicit WebFolder(const std::string& folder);
  // The answer to GET or HEAD of `target`; 404 for what is not a regular
  // file inside the folder, 400 for a path that cannot be a file's (a NUL,
  // a bad %-escape).
  HttpResponse serve(const std::string& target, const std::string& acceptEncoding, const std::string& ifNoneMatch);

 private:
  struct File {
    long long mtime = 0, size = 0, inode = 0;
    std::string type, cacheControl, etag;
    std::shared_ptr<const std::string> plain, gzip, brotli;
  };
  std::shared_ptr<const File> load(const std::string& realPath);
  std::string root_;  // resolved, without a trailing slash
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const File>> files_;
};

// Whether an Accept-Encoding header takes a coding ("gzip", "br") and does
// not refuse it with q=0.
bool acceptsCoding(const std::string& acceptEncoding, const std::string& coding);
// The gzip form of `data` (best compression).
std::string gzipOf(const std::string& data);

// True when a name carries a content hash (a dot-separated run of at least
// eight hex digits, as in page.3f9a01bc.js): such a file never changes.
bool hashedName(const std::string& name);

}  // namespace sq::hall
