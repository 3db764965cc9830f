// The program's side of the hall as a module, loaded only for --submit, so
// that no other run maps the HTTP library and the TLS and compression
// libraries it brings.
#pragma once
#include <string>

// The module's one entry point, looked up by this name.
#define SQ_SUBMIT_MODULE_ENTRY "shimmerquestling_submit"
#define SQ_SUBMIT_MODULE_CHECK "shimmerquestling_check_hall"

extern "C" {
// submitToHall (hall_client.h): true when the hall verified the run; `line`
// says what it answered.
bool shimmerquestling_submit(const std::string* url, const std::string* name, const std::string* replay,
                             std::string* line);
using ShimmerquestlingSubmit = bool (*)(const std::string*, const std::string*, const std::string*, std::string*);

// checkHall (hall_client.h): true when the hall would take the name and
// answers; otherwise `line` says why not.
bool shimmerquestling_check_hall(const std::string* url, const std::string* name, std::string* line);
using ShimmerquestlingCheckHall = bool (*)(const std::string*, const std::string*, std::string*);
}
