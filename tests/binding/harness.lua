-- Minimal test runner for the plugin's Lua scripts: named cases, one report line per
-- failure, exit status 1 when any case failed.

local harness = {}
local failures, cases = 0, 0

local function describe(v)
  if type(v) == "string" then return string.format("%q", v) end
  return tostring(v)
end

function harness.eq(actual, expected, what)
  if actual ~= expected then
    error(string.format("%s: expected %s, got %s", what or "value", describe(expected), describe(actual)), 2)
  end
end

function harness.truthy(v, what)
  if not v then error((what or "condition") .. " is false", 2) end
end

-- The error message of f(...), which must fail.
function harness.errorOf(f, ...)
  local ok, message = pcall(f, ...)
  if ok then error("expected an error, the call succeeded", 2) end
  return message
end

-- What luaL_where gives for the caller's current line: "chunk:line: ".
function harness.where()
  local _, prefix = pcall(error, "", 3)
  return prefix
end

-- Checks a message raised from a script line: "chunk:line: " followed by `text`.
function harness.located(message, text, what)
  local prefix, rest = tostring(message):match("^([^\n]-:%d+: )(.*)$")
  if not prefix or rest ~= text then
    error(string.format("%s: expected <chunk:line: >%s, got %s", what or "message", describe(text), describe(message)), 2)
  end
end

function harness.case(name, f)
  cases = cases + 1
  local ok, message = pcall(f)
  if not ok then
    failures = failures + 1
    io.stderr:write("FAIL ", name, ": ", tostring(message), "\n")
  else
    io.stdout:write("ok   ", name, "\n")
  end
end

-- Ends the script normally, so that the interpreter closes its state (and runs every
-- collection hook) on the way out; an error makes its exit status 1.
function harness.finish()
  io.stdout:write(string.format("%d cases, %d failed\n", cases, failures))
  if failures > 0 then error(string.format("%d of %d cases failed", failures, cases), 0) end
end

return harness
