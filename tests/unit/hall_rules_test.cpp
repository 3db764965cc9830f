// The hall's rules for what a submission may be: names, bodies, the page's
// compressed replays, the daily window, the rate limit and the command line.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "hall/hall_dates.h"
#include "hall/hall_names.h"
#include "hall/hall_options.h"
#include "hall/hall_pool.h"
#include "hall/hall_proxy.h"
#include "hall/hall_rate.h"
#include "hall/hall_request.h"

namespace sq::hall {
namespace {

TEST(HallNames, TableOfNames) {
  struct Case {
    const char* given;
    const char* stored;  // the normalised name
    const char* rule;    // or the rule it breaks
  };
  const Case cases[] = {
      {"Ann", "Ann", ""},
      {"  Ann   Lee  ", "Ann Lee", ""},
      {"Zo\xc3\xab \xc3\x87" "elik", "Zo\xc3\xab \xc3\x87" "elik", ""},         // Zoë Çelik: letters of the game's screen
      {"\xcf\x80 r\xc3\xa9sum\xc3\xa9 \xc2\xa3", "\xcf\x80 r\xc3\xa9sum\xc3\xa9 \xc2\xa3", ""},  // π résumé £
      {"<b>&amp;</b>", "<b>&amp;</b>", ""},                               // stored as text; shown as text
      {"", "", "name-empty"},
      {"    ", "", "name-empty"},
      {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst", ""},               // 20 characters
      {"abcdefghijklmnopqrstu", "", "name-too-long"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "", ""},  // 20 é: characters, not bytes
      {"Ann\xff", "", "name-not-utf8"},
      {"\xc0\xa0", "", "name-not-utf8"},              // an overlong blank
      {"\xed\xa0\x80", "", "name-not-utf8"},          // a surrogate
      {"Ann\xe2\x82", "", "name-not-utf8"},           // cut short
      {"Ann\tLee", "", "name-character"},
      {"Ann\nLee", "", "name-character"},
      {"Ann\x7f", "", "name-character"},
      {"\xe2\x80\xae" "nnA", "", "name-character"},   // right-to-left override
      {"A\xe2\x81\xa6" "B", "", "name-character"},    // left-to-right isolate
      {"A\xe2\x80\x8b" "B", "", "name-character"},    // zero-width space
      {"e\xcc\x81", "", "name-character"},            // a combining accent
      {"A\xc2\xa0" "B", "", "name-character"},        // a no-break space would pass for a blank
      {"\xe2\x98\xba", "", "name-character"},         // a control code's picture
      {"\xf0\x9f\x98\x80", "", "name-character"},     // an emoji
  };
  for (const Case& c : cases) {
    const NameCheck n = checkName(c.given);
    EXPECT_EQ(n.rule, c.rule) << c.given;
    if (!*c.rule) {
      EXPECT_EQ(n.name, *c.stored ? c.stored : c.given) << c.given;
    } else {
      EXPECT_FALSE(n.message.empty());
      EXPECT_TRUE(n.name.empty());
    }
  }
}

TEST(HallNames, OnePlayerPerFoldedName) {
  for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
           {"Victim", "VICTIM"}, {"victim", "ViCtIm"}, {"\xc3\x89mile", "\xc3\xa9mile"},  // Émile, émile
           {"\xce\xa3igma", "\xcf\x83igma"},                                        // Σ, σ
           {"  Ann   Lee ", "ann lee"}})
    EXPECT_EQ(checkName(a).key, checkName(b).key) << a << " / " << b;
  for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
           {"Ann", "Anne"}, {"Stra\xc3\x9f" "e", "Strasse"}, {"A\xc3\x97" "B", "A\xc3\xb7" "B"}})  // ß, × and ÷ stay
    EXPECT_NE(checkName(a).key, checkName(b).key) << a << " / " << b;
  EXPECT_EQ(checkName("VICTIM").name, "VICTIM");  // shown as written
}

std::string deflateRaw(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string base64url(const std::string& bytes) {
  static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t bits = 0;
  int n = 0;
  for (unsigned char c : bytes) {
    bits = (bits << 8) | c;
    n += 8;
    while (n >= 6) out.push_back(A[(bits >> (n -= 6)) & 63]);
  }
  if (n) out.push_back(A[(bits << (6 - n)) & 63]);
  return out;
}

TEST(HallRequest, CompressedReplaysAsThePageSqueezesThem) {
  const std::string text = "shimmerquestling replay 1\nstart 100.000000\nkey 0.5 20\n";
  std::string out;
  ASSERT_TRUE(uncompressReplay(base64url(deflateRaw(text)), REPLAY_LIMIT, out));
  EXPECT_EQ(out, text);
  ASSERT_TRUE(uncompressReplay(base64url(deflateRaw(text)) + "==", REPLAY_LIMIT, out));  // padding may come
  EXPECT_EQ(out, text);
  // A stream cut short, a byte outside base64url, bytes after the end, and a small body that inflates past the limit.
  const std::string squeezed = base64url(deflateRaw(text));
  EXPECT_FALSE(uncompressReplay(squeezed.substr(0, squeezed.size() - 4), REPLAY_LIMIT, out));
  EXPECT_FALSE(uncompressReplay(squeezed + "+", REPLAY_LIMIT, out));
  EXPECT_FALSE(uncompressReplay(base64url(deflateRaw(text) + "junk"), REPLAY_LIMIT, out));
  const std::string bomb = base64url(deflateRaw(std::string(REPLAY_LIMIT + 1, 'k')));
  EXPECT_LT(bomb.size(), 2000u);
  EXPECT_FALSE(uncompressReplay(bomb, REPLAY_LIMIT, out));
}

TEST(HallRequest, TableOfBodies) {
  const std::string squeezed = base64url(deflateRaw("shimmerquestling replay 1\n"));
  const std::string opening = R"({"name":"Ann","replay":")";
  const std::string exactlyTheLimit = opening + std::string(BODY_LIMIT - opening.size() - 2, 'k') + "\"}";
  struct Case {
    const char* type;
    std::string body;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {"application/json", R"({"name":"Ann","replay":"text"})", 0, ""},
      {"Application/JSON; charset=utf-8", R"({"name":"Ann","replay":"text"})", 0, ""},
      {"application/json", R"({"name":"Ann","compressed":")" + squeezed + "\"}", 0, ""},
      {"application/x-www-form-urlencoded", "name=Ann+Lee&replay=te%0Axt", 0, ""},
      {"application/x-www-form-urlencoded", "name=Ann&compressed=" + squeezed, 0, ""},
      {"application/json", R"({"name":"Ann","replay":"text")", 400, "malformed-json"},
      {"application/json", R"(["Ann","text"])", 400, "malformed-json"},
      {"application/json", "{\"name\":\"Ann\xff\",\"replay\":\"text\"}", 400, "malformed-json"},
      {"application/json", R"({"name":7,"replay":"text"})", 400, "malformed-json"},
      {"application/json", R"({"replay":"text"})", 400, "missing-field"},
      {"application/json", R"({"name":"Ann"})", 400, "missing-field"},
      {"application/json", R"({"name":"Ann","replay":"t","compressed":"x"})", 400, "missing-field"},
      {"application/json", R"({"name":"Ann","compressed":"not*base64"})", 400, "malformed-replay"},
      {"application/x-www-form-urlencoded", "name=Ann&name=Bob&replay=x", 400, "malformed-form"},
      {"application/x-www-form-urlencoded", "name=Ann Lee&replay=x", 400, "malformed-form"},
      {"text/plain", "shimmerquestling replay 1", 415, "content-type"},
      {"multipart/form-data; boundary=x", "--x--", 415, "content-type"},
      {"", R"({"name":"Ann","replay":"text"})", 415, "content-type"},
      {"application/json", std::string(BODY_LIMIT + 1, ' '), 413, "too-large"},
      {"application/json", exactlyTheLimit, 0, ""},
      {"application/json", R"({"name":"Ann","replay":"text","name":"Bob"})", 400, "malformed-json"},
      {"application/json", R"({"name":"Ann","replay":"text","x":{"a":1,"a":2}})", 400, "malformed-json"},
      {"application/json", R"({"name":"Ann","replay":"text","x":[{"a":1},{"a":2}]})", 0, ""},
      // Base64url whose length leaves 1 over 4 cannot end a byte.
      {"application/json", R"({"name":"Ann","compressed":")" + squeezed.substr(0, squeezed.size() - squeezed.size() % 4) + "A\"}", 400, "malformed-replay"},
  };
  for (const Case& c : cases) {
    const Submission s = parseSubmission(c.type, c.body);
    EXPECT_EQ(s.status, c.status) << c.type << " " << c.body.substr(0, 80);
    EXPECT_EQ(s.error, c.error) << c.body.substr(0, 80);
    if (c.status == 0) {
      EXPECT_EQ(s.name.substr(0, 3), "Ann");
      EXPECT_FALSE(s.replay.empty());
    }
  }
  EXPECT_EQ(parseSubmission("application/x-www-form-urlencoded", "name=Ann+Lee&replay=te%0Axt").replay, "te\nxt");
}

TEST(HallDates, DailyWindow) {
  using namespace std::chrono;
  const auto at = [](const char* date, int hour) { return sys_time<seconds>(*parseDate(date)) + hours(hour); };
  struct Case {
    const char* board;
    const char* date;
    int hourUtc;
    const char* verdict;
  };
  const Case cases[] = {
      {"2026-12-25", "2026-12-25", 12, ""},
      {"2026-12-26", "2026-12-25", 9, "date-future"},  // nowhere on Earth the 26th yet
      {"2026-12-26", "2026-12-25", 10, ""},            // the 26th in UTC+14
      {"2026-12-17", "2026-12-25", 11, ""},            // still the 24th in UTC-12, until 12:00 UTC
      {"2026-12-17", "2026-12-25", 12, "date-too-old"},
      {"2026-12-18", "2026-12-25", 23, ""},
      {"2026-11-25", "2026-12-25", 12, "date-too-old"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dailyWindow(*parseDate(c.board), at(c.date, c.hourUtc)), c.verdict) << c.board << " at " << c.date;
  for (const char* bad : {"2026-02-30", "2026-13-01", "26-12-25", "2026-1-05", "2026-12-2x", "", "2026/12/25"})
    EXPECT_FALSE(parseDate(bad)) << bad;
  EXPECT_EQ(formatDate(*parseDate("2024-02-29")), "2024-02-29");
  EXPECT_EQ(formatTime(at("2026-12-25", 7) + minutes(5) + seconds(9)), "2026-12-25T07:05:09Z");
}

TEST(HallRate, BurstThenSteadyRatePerAddress) {
  RateLimit limit(60, 3);  // one a second, three at once
  const auto t0 = RateLimit::Clock::time_point{} + std::chrono::hours(1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(limit.take("a", t0), 0);
  EXPECT_EQ(limit.take("a", t0), 1);
  EXPECT_EQ(limit.take("b", t0), 0);  // another address has its own
  EXPECT_EQ(limit.take("a", t0 + std::chrono::milliseconds(1100)), 0);
  EXPECT_EQ(limit.take("a", t0 + std::chrono::milliseconds(1200)), 1);
  RateLimit slow(6, 1);  // one in ten seconds
  EXPECT_EQ(slow.take("a", t0), 0);
  EXPECT_EQ(slow.take("a", t0 + std::chrono::seconds(2)), 8);
  RateLimit uneven(8, 1);  // one in 7.5 s: the wait is said in whole seconds, rounded up
  EXPECT_EQ(uneven.take("a", t0), 0);
  EXPECT_EQ(uneven.take("a", t0), 8);
  RateLimit none(0, 0);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(none.take("a", t0), 0);
}

TEST(HallRate, ManyActiveAddressesStayCheap) {
  // A flood of distinct addresses, none of them quiet long enough to be
  // forgotten: the table is swept a few times as it doubles, not on every
  // request (which walks the whole table each time).
  RateLimit limit(60, 3);
  const auto t0 = RateLimit::Clock::time_point{} + std::chrono::hours(1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(limit.take("first", t0), 0);
  for (int i = 0; i < 110000; ++i) ASSERT_EQ(limit.take("10." + std::to_string(i), t0), 0);
  EXPECT_EQ(limit.sweeps(), 2u);  // past 50 000 addresses, then past twice what the first sweep kept
  EXPECT_EQ(limit.take("first", t0), 1);  // an address still counting is remembered through the sweeps
  EXPECT_EQ(limit.take("10.7", t0), 0);   // two of its three left
  EXPECT_EQ(limit.take("10.7", t0), 0);
  EXPECT_EQ(limit.take("10.7", t0), 1);   // and the third refused
}

TEST(HallOptions, CommandLine) {
  const ParsedHallOptions good = parseHallOptions(
      {"--port", "0", "--bind", "0.0.0.0", "--database", "postgresql:///hall", "--web", "page", "--threads", "4",
       "--submissions-per-minute", "600", "--trusted-proxy", "10.0.0.0/8", "--trusted-proxy", "::1"});
  ASSERT_EQ(good.error, "");
  EXPECT_EQ(good.options.port, 0);
  EXPECT_EQ(good.options.bind, "0.0.0.0");
  EXPECT_EQ(good.options.database, "postgresql:///hall");
  EXPECT_EQ(good.options.service.webDir, "page");
  EXPECT_EQ(good.options.limits.ioThreads, 4);
  EXPECT_EQ(good.options.service.submissionsPerMinute, 600);
  EXPECT_EQ(good.options.service.submissionBurst, 60);
  EXPECT_TRUE(good.options.service.trustedProxies.contains("10.1.2.3"));
  EXPECT_TRUE(good.options.service.trustedProxies.contains("::1"));
  EXPECT_FALSE(good.options.service.trustedProxies.contains("11.0.0.1"));
  EXPECT_EQ(parseHallOptions({}).options.bind, "127.0.0.1");  // this machine alone unless asked
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--port", "65536"}, {"--port"}, {"--port", "8x"}, {"--threads", "0"}, {"--database", ""}, {"--frobnicate"},
           {"--behind-proxy"}, {"--trusted-proxy", "10.0.0.0/33"}, {"--trusted-proxy", "proxy.example"}})
    EXPECT_NE(parseHallOptions(bad).error, "") << bad[0];
  EXPECT_EQ(describeDatabase("postgresql://hall:s3cret@db.example/hall?sslmode=require"),
            "postgresql://hall:***@db.example/hall?sslmode=require");
  EXPECT_EQ(describeDatabase("postgresql:///hall?user=h&password=s3cret&x=1"), "postgresql:///hall?user=h&password=***&x=1");
}

TEST(HallOptions, CommandsAndTheirArguments) {
  const struct {
    std::vector<std::string> args;
    std::string error;  // a part of the message; empty: accepted
  } cases[] = {
      {{"--data-dir", "d", "backup", "/tmp/b.sqlite3"}, ""},
      {{"restore", "b.sqlite3"}, ""},
      {{"hide", "12", "--reason", "a copy of run 3"}, ""},
      {{"--reason", "offensive", "hide-name", "Some Name"}, ""},
      {{"unhide", "12"}, ""},
      {{"moderation-log"}, ""},
      {{"backup"}, "backup needs FILE"},
      {{"hide", "12"}, "needs --reason"},
      {{"unhide", "12", "--reason", "x"}, "--reason goes with hide"},
      {{"moderation-log", "extra"}, "unexpected 'extra'"},
      {{"frob"}, "unknown command 'frob'"},
      {{"hide", "1", "2", "--reason", "x"}, "unexpected '2'"},
  };
  for (const auto& c : cases) {
    const ParsedHallOptions p = parseHallOptions(c.args);
    if (c.error.empty()) EXPECT_EQ(p.error, "") << c.args[0];
    else EXPECT_NE(p.error.find(c.error), std::string::npos) << c.args[0] << ": " << p.error;
  }
  const ParsedHallOptions hide = parseHallOptions({"hide", "12", "--reason", "why"});
  EXPECT_EQ(hide.options.command, "hide");
  EXPECT_EQ(hide.options.operand, "12");
  EXPECT_EQ(hide.options.reason, "why");
  EXPECT_EQ(parseHallOptions({"--metrics", "9480"}).options.metricsPort, 9480);
  EXPECT_EQ(parseHallOptions({"--metrics", "127.0.0.1:9480"}).options.metricsBind, "127.0.0.1");
  EXPECT_EQ(parseHallOptions({}).options.metricsPort, -1);  // no metrics unless asked
  EXPECT_NE(parseHallOptions({"--metrics", ":x"}).error, "");
}

TEST(HallOptions, ConfigurationFileLines) {
  const std::vector<std::string> args = configArguments(
      "# a comment\n\nport 8080\n  database   dbname=hall user=hall  \ntrusted-proxy 127.0.0.1\n\t# indented comment\r\nweb /srv/page\r\n");
  EXPECT_EQ(args, (std::vector<std::string>{"--port", "8080", "--database", "dbname=hall user=hall", "--trusted-proxy",
                                            "127.0.0.1", "--web", "/srv/page"}));
  // The command line comes after the file's lines, so its port wins.
  std::vector<std::string> all = args;
  all.insert(all.end(), {"--port", "0"});
  EXPECT_EQ(parseHallOptions(all).options.port, 0);
}

TEST(TrustedProxies, ForwardedAddressOnlyFromTrustedPeers) {
  TrustedProxies proxies;
  ASSERT_TRUE(proxies.add("10.0.0.0/8"));
  ASSERT_TRUE(proxies.add("192.0.2.7"));
  ASSERT_TRUE(proxies.add("2001:db8::/32"));
  for (const std::string bad : {"10.0.0.0/", "10.0.0.0/8x", "300.1.1.1", "2001:db8::/129", ""})
    EXPECT_FALSE(proxies.add(bad)) << bad;
  const struct {
    const char* peer;
    const char* forwarded;
    const char* client;
  } cases[] = {
      {"203.0.113.5", "198.51.100.1", "203.0.113.5"},          // not a proxy: its header is ignored
      {"10.1.1.1", "198.51.100.1", "198.51.100.1"},            // a proxy: the client it saw
      {"10.1.1.1", "6.6.6.6, 198.51.100.1", "198.51.100.1"},   // what the client wrote itself is not believed
      {"10.1.1.1", "198.51.100.1, 10.2.2.2", "198.51.100.1"},  // past every trusted hop
      {"10.1.1.1", "", "10.1.1.1"},
      {"10.1.1.1", "not-an-address", "10.1.1.1"},
      {"192.0.2.8", "198.51.100.1", "192.0.2.8"},              // one address is not its neighbours
      {"2001:db8::1", "198.51.100.9", "198.51.100.9"},
      {"2001:db9::1", "198.51.100.9", "2001:db9::1"},
  };
  for (const auto& c : cases) EXPECT_EQ(proxies.client(c.peer, c.forwarded), c.client) << c.peer << " " << c.forwarded;
}


TEST(WorkPool, BoundedQueueRefusesWhenFull) {
  WorkPool pool(1, 2);  // one verifier, two may wait
  std::mutex m;
  std::condition_variable cv;
  bool release = false, started = false;
  std::atomic<int> done = 0;
  ASSERT_TRUE(pool.tryPost([&] {
    std::unique_lock lock(m);
    started = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    ++done;
  }));
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return started; });  // the one verifier is busy
  }
  EXPECT_TRUE(pool.tryPost([&] { ++done; }));
  EXPECT_TRUE(pool.tryPost([&] { ++done; }));
  EXPECT_FALSE(pool.tryPost([&] { ++done; }));  // the queue is full: refused at once, never run
  EXPECT_EQ(pool.waiting(), 2u);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  while (done < 3) std::this_thread::yield();
  EXPECT_TRUE(pool.tryPost([&] { ++done; }));  // room again once they ran
  while (done < 4) std::this_thread::yield();
  EXPECT_EQ(done, 4);
}

}  // namespace
}  // namespace sq::hall
