// The program's side of the hall as a module, loaded only for --submit and
// --live, so that no other run maps the HTTP and WebSocket libraries and the
// TLS and compression libraries they bring.
#pragma once
#include <string>

// The module's one entry point, looked up by this name.
#define SQ_SUBMIT_MODULE_ENTRY "shimmerquestling_submit"
#define SQ_SUBMIT_MODULE_CHECK "shimmerquestling_check_hall"
#define SQ_SUBMIT_MODULE_LIVE_BEGIN "shimmerquestling_live_begin"
#define SQ_SUBMIT_MODULE_LIVE_LINE "shimmerquestling_live_line"
#define SQ_SUBMIT_MODULE_LIVE_FINISH "shimmerquestling_live_finish"
#define SQ_SUBMIT_MODULE_LIVE_SETTLED "shimmerquestling_live_settled"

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

// A live run (live_client.h): the hall at `url` deals one under `name`
// (today's board with `daily`, else a standard board of its choice) and its
// connection is opened. The run, with `boardLine` the replay's board line
// dealt; or null, with `line` saying why.
void* shimmerquestling_live_begin(const std::string* url, const std::string* name, bool daily, std::string* boardLine,
                                  std::string* line);
using ShimmerquestlingLiveBegin = void* (*)(const std::string*, const std::string*, bool, std::string*, std::string*);

// One line of the run's replay, without its newline, for its connection's
// thread: never waits for the network.
void shimmerquestling_live_line(void* run, const std::string* line);
using ShimmerquestlingLiveLine = void (*)(void*, const std::string*);

// Whether the run's outcome is known within `seconds` (waiting at most so long).
bool shimmerquestling_live_settled(void* run, double seconds);
using ShimmerquestlingLiveSettled = bool (*)(void*, double);

// The game is over (`ended`: its end line was handed out): the hall's verdict
// in `line`, true when the run was witnessed and stored. Frees the run.
bool shimmerquestling_live_finish(void* run, bool ended, std::string* line);
using ShimmerquestlingLiveFinish = bool (*)(void*, bool, std::string*);
}
