-- Identity_Params, ServiceIdentity, Identity, UserProfile and TestDevice against a
-- loopback test cloud. Arguments: the application data folder, the cloud's URL.
local t = require "harness"
local m = require "plugin_vntsdk"

local appdata, serverUrl = arg[1], arg[2]
m.Application.initializeWithPath(appdata)

local function params()
  local p = m.Identity_Params()
  p.serverUrl = serverUrl
  p.clientId = "test-client"
  p.clientVersion = "1.0"
  p.clientSecret = "test-client-secret"
  return p
end

-- Runs update until done() holds; callbacks check `updating` to prove where they ran.
local updating = false
local function updateUntil(done)
  local start = os.time()
  while os.time() - start < 30 do
    if done() then return end
    updating = true
    local ok, message = pcall(m.Application.update)
    updating = false
    if not ok then error(message, 0) end
  end
  error("timed out", 2)
end

-- A recorder of one operation's callbacks: rec.ok and rec.fail as functions.
local function recorder()
  local rec = { calls = {}, outside = false }
  local function record(name)
    return function(...)
      if not updating then rec.outside = true end
      rec.calls[#rec.calls + 1] = { name, ... }
    end
  end
  rec.ok, rec.fail = record("ok"), record("fail")
  function rec.done() return #rec.calls > 0 end
  return rec
end

local function run(start)
  local rec = recorder()
  start(rec)
  updateUntil(rec.done)
  t.eq(rec.outside, false, "callbacks ran inside update")
  return rec.calls[1]
end

local si = m.ServiceIdentity(params())

t.case("ParamsRecord", function()
  local p = m.Identity_Params()
  for _, name in ipairs { "serverUrl", "clientId", "clientVersion", "clientSecret", "locale", "distributionChannel",
    "definition", "buildId" } do
    t.eq(p[name], "", name)
  end
  t.eq(t.errorOf(m.Identity_Params, 1), "Error in vnt::Identity::Params::Params expected 0..0 args, got 1")
  p.clientVersion = 42
  t.eq(p.clientVersion, "42", "number stored as text")
  local e = t.errorOf(function() p.clientVersion = true end)
  t.truthy(e:find("Error in vnt::Identity::Params::clientVersion (arg 2), expected 'std::string const &' got 'boolean'",
    1, true), e)
  p.buildId = "a\0b"
  t.eq(#p.buildId, 3, "zero byte kept")
end)

t.case("ServiceIdentityConstructorForms", function()
  t.eq(swig_type(m.ServiceIdentity(m.Identity_Params())), "vnt::ServiceIdentity *", "record")
  t.eq(swig_type(m.ServiceIdentity(m.Identity_Params(), nil)), "vnt::ServiceIdentity *", "record and nil")
  for i, args in ipairs { { n = 1, nil }, { n = 0 }, { n = 2, m.Identity_Params(), 5 } } do
    local e = t.errorOf(m.ServiceIdentity, unpack(args, 1, args.n))
    t.truthy(e:find("Wrong arguments for overloaded function 'new_ServiceIdentity'\n", 1, true), "row " .. i)
    local two = e:find("ServiceIdentity(vnt::Identity::Params const &,vnt::ServiceListener *)\n", 1, true)
    local one = e:find("ServiceIdentity(vnt::Identity::Params const &)\n", 1, true)
    t.truthy(two and one and two < one, "prototypes in order, row " .. i)
  end
  local own = m.ServiceIdentity(m.Identity_Params())
  t.eq(own:addRef(), nil, "addRef returns nothing")
  own:dispose(); own:dispose()
  t.eq(own:getServerUrl(), "", "usable after dispose without listener")
end)

t.case("ConstantsOnTheClassAndTheModule", function()
  local rows = { { "LOGIN_AUTO", 0 }, { "LOGIN_GUEST", 1 }, { "LOGIN_KAKAO_TALK", 2 }, { "LOGIN_FACEBOOK", 3 },
    { "LOGIN_PLATFORM_ID", 4 }, { "LOGIN_SINA_WEIBO", 5 }, { "VIEW_SIGN_UP", 0 }, { "VIEW_SIGN_IN", 1 },
    { "ERROR_USER_CANCELLED_LOGIN", 1 }, { "ERROR_ACCOUNT_INVALID", 2 }, { "ERROR_ACCOUNT_NOT_CONFIRMED", 3 },
    { "ERROR_INVALID_CLIENT", 4 }, { "ERROR_OTHER", 5 }, { "USER_GUEST", 0 }, { "USER_REGISTERED", 1 },
    { "USER_NOT_AVAILABLE", 2 } }
  for _, row in ipairs(rows) do
    t.eq(m.Identity[row[1]], row[2], "Identity." .. row[1])
    t.eq(m["Identity_" .. row[1]], row[2], "Identity_" .. row[1])
  end
  t.eq(m.ServiceIdentity.LOGIN_FACEBOOK, 3, "through the base")
  for name, value in pairs { LOGLEVEL_ERROR = 1, LOGLEVEL_WARNING = 2, LOGLEVEL_INFO = 3, LOGLEVEL_DEBUG = 4 } do
    t.eq(m.TestDevice[name], value, name); t.eq(m["TestDevice_" .. name], value, "TestDevice_" .. name)
  end
end)

t.case("ArgumentErrorsStartNothing", function()
  local ok, fail = function() end, function() end
  local rows = {
    { function() si:login(1, ok) end, "Error in vnt::Identity::login expected 4..4 args, got 3" },
    { function() si:login("guest", ok, fail) end,
      "Error in vnt::Identity::login (arg 2), expected 'vnt::Identity::LoginMethod' got 'string'" },
    { function() si:validateNickname("Zed", 1, ok, fail) end,
      "Error in vnt::Identity::validateNickname (arg 3), expected 'bool' got 'number'" },
    { function() si:getUserProfiles("a", ok, fail) end,
      "Error in vnt::Identity::getUserProfiles (arg 2), expected 'std::vector< std::string > const &' got 'string'" },
    { function() si.getNickname(m.Version()) end,
      "Error in Identity_getNickname (arg 1), expected 'vnt::Identity *' got 'vnt::Version *'" },
  }
  for i, row in ipairs(rows) do
    local e = t.errorOf(row[1])
    t.eq(e:gsub("^[^\n]-:%d+: ", ""), row[2], "row " .. i)
  end
  for i, args in ipairs { { n = 0 }, { n = 1, "ok" }, { n = 1, {} }, { n = 1, nil }, { n = 2, ok, "fail" },
    { n = 2, nil, fail }, { n = 2, ok, {} } } do
    local e = t.errorOf(function() si:fetchAccessToken(unpack(args, 1, args.n)) end)
    t.truthy(e:find("Wrong arguments for overloaded function 'Identity_fetchAccessToken'", 1, true), "fetch row " .. i)
  end
  local e = t.errorOf(function() si.fetchAccessToken(nil, ok) end)
  t.truthy(e:find("Identity_fetchAccessToken", 1, true), "nil object refused")
  t.eq(si:isLoggedIn(), false, "no login started")
end)

t.case("GuestLoginWithATruncatedMethodAndTheIdentityReads", function()
  t.eq(si:getStatus(), m.Identity.USER_NOT_AVAILABLE, "before")
  local first = run(function(rec) si:login(1.9, rec.ok, rec.fail) end)
  t.eq(first[1], "ok", "guest login")
  local again = run(function(rec) si:login("1", rec.ok, rec.fail) end)
  t.eq(again[1], "ok", "numeric string method")
  t.eq(si:isLoggedIn(), true, "logged in")
  t.eq(si:getStatus(), m.Identity.USER_GUEST, "guest")
  t.truthy(#si:getSharedAccountId() > 0, "shared account id")
  t.eq(si:getServerUrl(), serverUrl, "server url")
  t.eq(si:getConfigurationParameter("welcome.message"), "Hello from the test cloud", "configuration")
  t.eq(type(si:getSegment()), "string", "segment")
  t.eq(type(si:getDistributionChannel()), "string", "channel")
  t.eq(type(si:getAvatar(64)), "string", "avatar")
  for i, form in ipairs { 1, 2 } do
    local call = run(function(rec)
      if form == 1 then si:fetchAccessToken(rec.ok) else si:fetchAccessToken(rec.ok, rec.fail) end
    end)
    t.eq(call[1], "ok", "fetch form " .. i)
    t.eq(call[2], si:getAccessToken(), "token of form " .. i)
  end
end)

t.case("NicknamesAndOtherPlayersProfiles", function()
  for _, unique in ipairs { true, false } do
    local call = run(function(rec) si:validateNickname("Zed", unique, rec.ok, rec.fail) end)
    t.eq(call[1], "ok", "validated")
    t.eq(type(call[2]), "boolean", "valid flag"); t.eq(type(call[3]), "string", "message")
  end
  local call = run(function(rec) si:getUserProfiles({ si:getSharedAccountId(), 7, true, {} }, rec.ok, rec.fail) end)
  t.eq(call[1], "ok", "profiles")
  t.eq(swig_type(call[2]):match("^[^|]*"), "std::vector< vnt::User > *", "a Users list")
end)

t.case("ProfileGettersSettersAndMaps", function()
  local p = si:getUserProfile()
  t.eq(p, si:getUserProfile(), "the same native profile")
  t.eq(p:getSharedAccountId(), si:getSharedAccountId(), "shared id")
  t.truthy(#p:getAccountId() > 0, "account id")
  t.eq(p:getParameter(m.UserProfile.PROFILE_FIRST_NAME), "", "absent first name")
  p:setParameter("nickName", "Zed")
  t.eq(p:getNickname(), "Zed", "nickname set"); t.eq(si:getNickname(), "Zed", "identity sees it")
  p:setParameter("email", "z@x.com")
  t.eq(p:getEmailAddress(), "z@x.com", "email"); t.eq(si:getStatus(), m.Identity.USER_REGISTERED, "registered")
  p:setPhoneNumberParameter("home", "123")
  p:setAvatarAssets(50, "a50.png"); p:setAvatarAssets(200, "a200.png")
  for _, row in ipairs { { 100, "a200.png" }, { 99.9, "a200.png" }, { 50, "a50.png" } } do
    t.eq(p:getAvatar(row[1]), row[2], "avatar " .. row[1])
  end
  t.truthy(p:getAvatar(300):find("default_avatar.png", 1, true), "default avatar")
  local maps = { p:getParameters(), p:getParameters(), p:getPhoneNumberParameters(), p:getFacebookParameters() }
  t.truthy(maps[1] ~= maps[2], "two distinct userdata")
  t.eq(getmetatable(maps[1]), nil, "classless")
  t.truthy(t.errorOf(function() return maps[1].x end):find("attempt to index"), "no members")
  local networks = p:getConnectedSocialNetworks()
  networks:push_back(m.SocialNetworkProfile())
  t.eq(p:getConnectedSocialNetworks():size(), networks:size() - 1, "a copy")
  t.eq(swig_type(p:getAvatarAssetsParameters()), "std::vector< vnt::User::AvatarAsset > *", "assets copy")
  t.eq(p:getLoggedInSocialNetwork().socialNetwork, 0, "no network")
  t.eq(m.UserProfile.PROFILE_BIRTHDAY, "birthday", "class key")
  t.eq(m.UserProfile_PROFILE_BIRTHDAY, "birthday", "module key")
  t.eq(t.errorOf(function() m.UserProfile.PROFILE_BIRTHDAY = "x" end), "This variable is immutable")
  t.eq(t.errorOf(function() m.UserProfile_PROFILE_FIRST_NAME = "x" end), "This variable is immutable")
end)

t.case("TestDeviceRegistersAndLogs", function()
  local device = m.TestDevice(si)
  local name = m.TestDevice.getDeviceName()
  t.eq(#name, 6, "device name"); t.eq(m.TestDevice_getDeviceName(), name, "module function")
  t.eq(run(function(rec) device:registerDevice(name, rec.ok) end)[2], true, "registered")
  t.eq(run(function(rec) device:unregisterDevice(name, rec.ok) end)[2], true, "unregistered")
  t.eq(run(function(rec) device:unregisterDevice("", rec.ok) end)[2], false, "empty name refused")
  m.TestDevice.serverLog("Game", m.TestDevice.LOGLEVEL_INFO, "100% done %s%n")
  m.TestDevice_serverLog("Game", 9, nil)
  local e = t.errorOf(m.TestDevice.serverLog, "Game", 1, {})
  t.truthy(e:find("Error in vnt::TestDevice::serverLog (arg 3), expected 'char const *' got 'table'", 1, true), e)
  e = t.errorOf(m.TestDevice, nil)
  t.eq(e, "SWIG_RuntimeError:TestDevice::TestDevice: Invalid 'identity' argument.", "nil identity")
end)

t.case("AFailingCallbackRaisesFromUpdateAndTheNextRunsLater", function()
  local device = m.TestDevice(si)
  local failing = { { function() error("boom") end, "boom" }, { "not a function", "attempt to call a string value" } }
  for i, row in ipairs(failing) do
    local ran = false
    device:registerDevice("x", row[1])
    device:registerDevice("y", function() ran = true end)
    local message
    local start = os.time()
    while not message and os.time() - start < 30 do
      local ok, e = pcall(m.Application.update)
      if not ok then message = e end
    end
    t.truthy(message, "update raised, row " .. i)
    t.truthy(message:find("^SWIG_RuntimeError:"), message)
    t.truthy(message:find(row[2], 1, true), message)
    if i == 1 then t.truthy(message:find("identity_test.lua:%d+: boom"), "chunk and line: " .. message) end
    t.truthy(message:find("\nCall stack:\n.*%(end%)\n$"), message)
    updateUntil(function() return ran end)
  end
end)

t.case("IdentityCollectedWithALoginInFlightCallsNothingBack", function()
  local called = false
  local own = m.ServiceIdentity(params())
  own:login(m.Identity.LOGIN_GUEST, function() called = true end, function() called = true end)
  own = nil
  collectgarbage(); collectgarbage()
  -- A login started beside it on a live identity: once it reported, so would the other.
  t.eq(run(function(rec) si:login(m.Identity.LOGIN_GUEST, rec.ok, rec.fail) end)[1], "ok", "the live identity")
  for _ = 1, 100 do m.Application.update() end
  t.eq(called, false, "no callback")
end)

t.case("LogoutAndUnregister", function()
  si:logout()
  t.eq(si:isLoggedIn(), false, "logged out")
  t.eq(si:getStatus(), m.Identity.USER_NOT_AVAILABLE, "no account")
  t.eq(run(function(rec) si:login(m.Identity.LOGIN_GUEST, rec.ok, rec.fail) end)[1], "ok", "login again")
  t.eq(run(function(rec) si:unregister(rec.ok, rec.fail) end)[1], "ok", "unregistered")
  t.eq(si:isLoggedIn(), false, "unregister logs out")
end)

-- Objects that point into others are left alive for the state's close.
KEEP = { si:getUserProfile():getParameters(), m.TestDevice(si) }
si = nil
t.finish()
