-- Quick start in Lua: build the service manager, sign the player in, then run a
-- frame loop that sends a stage event, places an ad and registers this machine as a
-- test device; dispose the handles at the end.
--
--   lua5.1 quickstart.lua SERVER_URL CLIENT_ID CLIENT_SECRET DATA_FOLDER
--
-- The plugin is found on LUA_CPATH (plugin_vntsdk.so). Everything the SDK reports
-- comes back inside plugin_vntsdk.Application.update(), which a game calls once per
-- frame; this script checks that every one of its functions ran there.

local vnt = require "plugin_vntsdk"

local serverUrl, clientId, clientSecret, dataFolder = arg[1], arg[2], arg[3], arg[4]
if not (serverUrl and clientId and clientSecret and dataFolder) then
  io.stderr:write("usage: lua5.1 quickstart.lua SERVER_URL CLIENT_ID CLIENT_SECRET DATA_FOLDER\n")
  os.exit(2)
end

local App = vnt.Application
local problems = {}

local function fail(message)
  io.stderr:write("quickstart.lua: ", message, "\n")
  for _, problem in ipairs(problems) do io.stderr:write("  ", problem, "\n") end
  os.exit(1)
end

-- Frames: one Application.update() each. `inUpdate` tells the game's functions
-- whether the SDK called them from inside the frame's update, as it must.
local inUpdate = false
local function frame()
  inUpdate = true
  local ok, message = pcall(App.update)
  inUpdate = false
  if not ok then fail("a callback failed: " .. tostring(message)) end
end

-- Wraps a game function: it records a call made outside update.
local function callback(name, f)
  return function(...)
    if not inUpdate then problems[#problems + 1] = name .. " ran outside Application.update()" end
    return f(...)
  end
end

-- Runs frames until `done()` holds; false after `seconds`.
local function runUntil(done, seconds)
  local deadline = os.time() + seconds
  while not done() do
    if os.time() > deadline then return false end
    frame()
  end
  return true
end

App.initializeWithPath(dataFolder)
App.activate()

-- 1. The service manager and its handles.
local params = vnt.ServiceManager_Params()
params.serverUrl, params.clientId, params.clientSecret, params.clientVersion = serverUrl, clientId, clientSecret, "1.0"
local manager = vnt.ServiceManager(params)
local identity = manager:getServiceIdentity()
local ads = manager:getServiceAds()
local analytics = manager:getServiceAnalytics()
print("service manager for " .. identity:getServerUrl())

-- 2. Sign in: a guest account the first time, the same player afterwards.
local signedIn
identity:login(vnt.Identity.LOGIN_AUTO,
  callback("login", function() signedIn = true end),
  callback("login failure", function(code, message) signedIn = false; problems[#problems + 1] = message end))
if not runUntil(function() return signedIn ~= nil end, 30) then fail("no answer to the login") end
if not signedIn then fail("the login failed") end
print("signed in:       " .. (identity:getStatus() == vnt.Identity.USER_REGISTERED and "registered" or "guest"))

-- 3. The frame loop's work: a stage event, an ad placement with a state function,
-- and this machine registered as a test device.
local stage = vnt.Analytics_StageProgressEvent()
  :setStageId(1):setStageName("first steps"):setScore(1200)
  :setProgressType(vnt.Analytics_StageProgressEvent.PROGRESS_STAGE_COMPLETED)
analytics:send(stage)
print("stage event:     sent")

-- The state function hears every change of a placement's state; a placement the
-- ads service has no ad for stays FAILED (4) and may hear nothing.
local adStates = {}
ads:setStateChangedHandler(callback("ad state", function(placement, state)
  adStates[#adStates + 1] = placement .. "=" .. state
end))
ads:addPlacement("quickstart")

local device = vnt.TestDevice(identity)
local registered
device:registerDevice(vnt.TestDevice.getDeviceName(), callback("test device", function(ok) registered = ok end))

if not runUntil(function() return registered ~= nil end, 30) then fail("no answer from the test-device service") end
print("ad placement:    state " .. ads:getState("quickstart") ..
  (#adStates > 0 and " (heard " .. table.concat(adStates, ", ") .. ")" or ""))
if not registered then fail("the test device was not registered") end
print("test device:     registered as " .. vnt.TestDevice.getDeviceName())

-- 4. The end: the handles go back before the manager.
ads:dispose()
analytics:dispose()
device, ads, analytics, identity, manager = nil, nil, nil, nil, nil
for _ = 1, 4 do collectgarbage() end
-- A few last frames: work the services left running ends inside update.
local last = os.time() + 1
while os.time() <= last do frame() end
if #problems > 0 then fail("some functions ran outside Application.update()") end
print("done")
