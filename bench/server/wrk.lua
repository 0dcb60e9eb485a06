-- The requests of one benchmark scenario, as the app sends them (its headers, its forms),
-- spread over the benchmark's accounts. Set by bench/server-load:
--   BENCH_USERS     the Lua file of accounts (bench_server_users)
--   BENCH_SCENARIO  signin | load | save | file
--   BENCH_BOOK      the book of the load and save requests
--   BENCH_FILE      the data file of the file scenario
local users = dofile(os.getenv("BENCH_USERS"))
local scenario = os.getenv("BENCH_SCENARIO")
local book = tonumber(os.getenv("BENCH_BOOK") or "30001")
local file = os.getenv("BENCH_FILE") or "g_question.dat"

local headers = {
  ["Accept"] = "*/*",
  ["Accept-Encoding"] = "deflate, gzip, br, zstd",
  ["Content-Type"] = "application/x-www-form-urlencoded",
}
local lessons = 25
local n = 0
offset = 0  -- set per thread by setup()

function setup(thread)
  thread:set("offset", math.random(1, 1000000))
end

function request()
  n = n + 1
  local i = (offset + n) % #users + 1
  local u = users[i]
  local auth = "id=" .. u.id .. "&pwd=" .. u.pwd
  if scenario == "signin" then
    return wrk.format("POST", "/grammar/userinfo.php", headers,
      "act=login&" .. auth .. "&major_ver=1&minor_ver=0&revision_ver=12&client_type=2" ..
      "&device=Linux-bench&device_ver=Debian")
  elseif scenario == "load" then
    return wrk.format("POST", "/grammar/userstudy.php", headers,
      "act=load&" .. auth .. "&book=" .. book)
  elseif scenario == "save" then
    local lesson = book * 100 + (offset + n) % lessons + 1
    local status = {}
    for q = 1, 30 do
      status[#status + 1] = (book * 1000 + ((lesson % 100) - 1) * 30 + q) .. ",1,0,0;"
    end
    return wrk.format("POST", "/grammar/userstudy.php", headers,
      "act=save&" .. auth .. "&book_id=" .. book .. "&lesson_id=" .. lesson ..
      "&box_id=4&study_loop=0&question_status=" .. table.concat(status) ..
      "&right=30&wrong=2&overtime=1&valid_sec=95&wrong_today=2&right_today=30" ..
      "&click_today=33&outtime_today=1")
  else
    return wrk.format("GET", "/api/grammar/" .. file, {["Accept"] = "*/*",
      ["Accept-Encoding"] = "deflate, gzip, br, zstd"})
  end
end

function done(summary, latency, requests)
  local seconds = summary.duration / 1e6
  local e = summary.errors
  io.write(string.format("RESULT %.1f %.3f %.3f %d %d %d\n",
    summary.requests / seconds, latency:percentile(50) / 1000, latency:percentile(99) / 1000,
    summary.requests, e.connect + e.read + e.write + e.timeout, e.status))
end
