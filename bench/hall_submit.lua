-- wrk script: each connection's thread posts its own share of prepared
-- submissions (distinct finished games, so every one is verified and
-- stored), or GETs a path when given one. Prints the statuses seen.
-- Usage: wrk ... -s bench/hall_submit.lua URL -- BODY_DIR COUNT THREADS | -- GET PATH
local threads = {}
local counter = 0

function setup(thread)
  thread:set("id", counter)
  counter = counter + 1
  table.insert(threads, thread)
end

function init(args)
  statuses = {}
  bodies = {}
  index = 0
  if args[1] == "GET" then
    path = args[2]
    return
  end
  local dir, count, nthreads = args[1], tonumber(args[2]), tonumber(args[3])
  for i = id, count - 1, nthreads do
    local f = assert(io.open(dir .. "/body-" .. i .. ".json", "rb"))
    bodies[#bodies + 1] = f:read("*a")
    f:close()
  end
end

function request()
  if path then return wrk.format("GET", path) end
  index = index + 1
  -- Past the last body the same one again: the 409s it gets show the figures are not all fresh runs.
  return wrk.format("POST", "/api/runs", { ["Content-Type"] = "application/json" }, bodies[math.min(index, #bodies)])
end

function response(status, headers, body)
  statuses[status] = (statuses[status] or 0) + 1
end

function done(summary, latency, requests)
  local all = {}
  for _, t in ipairs(threads) do
    local s = t:get("statuses")
    for k, v in pairs(s) do all[k] = (all[k] or 0) + v end
  end
  local parts = {}
  for k, v in pairs(all) do parts[#parts + 1] = k .. ":" .. v end
  io.write(string.format("RESULT seconds=%.2f requests=%d p50_ms=%.2f p99_ms=%.2f statuses=%s errors=%d\n",
    summary.duration / 1e6, summary.requests, latency:percentile(50) / 1000, latency:percentile(99) / 1000,
    table.concat(parts, ","), summary.errors.connect + summary.errors.read + summary.errors.write +
    summary.errors.status + summary.errors.timeout))
end
