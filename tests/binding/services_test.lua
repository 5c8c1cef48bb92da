-- The service manager, its ads and analytics handles and the analytics events as
-- scripts see them, without a cloud: the manager points at a closed loopback port,
-- so ad requests fail at once and nothing is sent anywhere.
local t = require "harness"
local m = require "plugin_vntsdk"
local dataFolder = assert(arg[1], "usage: services_test.lua <data folder>")

m.Application.initializeWithPath(dataFolder)

local function newManager()
  local p = m.ServiceManager_Params()
  p.serverUrl, p.clientId, p.clientSecret, p.clientVersion = "http://127.0.0.1:9", "lua-test", "secret", "1.0"
  return m.ServiceManager(p)
end

local function overloadMessage(name, prototypes)
  return "Wrong arguments for overloaded function '" .. name .. "'\n  Possible C/C++ prototypes are:\n" ..
    "    " .. table.concat(prototypes, "\n    ") .. "\n"
end

t.case("ParamsAttributes", function()
  local p = m.ServiceManager_Params()
  for _, name in ipairs({ "serverUrl", "clientId", "clientVersion", "clientSecret", "distributionChannel" }) do
    t.eq(p[name], "", name)
  end
  p.clientVersion = 12
  t.eq(p.clientVersion, "12", "a number is stored as its text")
  p.clientSecret = "a\0b"
  t.eq(p.clientSecret, "a\0b", "every byte kept")
  t.eq(t.errorOf(m.ServiceManager_Params, 1), "Error in vnt::ServiceManager::Params::Params expected 0..0 args, got 1")
  t.eq(t.errorOf(function() p.serverUrl = nil end), "Error in vnt::ServiceManager::Params::serverUrl (arg 2), expected 'std::string const &' got 'nil'")
  t.eq(t.errorOf(m.ServiceManager, nil),
    "Error in vnt::ServiceManager::ServiceManager (arg 1), expected 'vnt::ServiceManager::Params const &' got 'nil'")
end)

t.case("GetServiceIndexForms", function()
  local sm = newManager()
  local first = sm:getServiceAds()
  t.eq(swig_type(first), "vnt::ServiceAds *", "class of the handle")
  local rows = {
    { function() return sm:getServiceAds(0) end, true, "index 0" },
    { function() return sm:getServiceAds(0.9) end, true, "index 0.9" },
    { function() return sm:getServiceAds(-1) end, false, "index -1" },
    { function() return sm:getServiceAds(-1) end, false, "index -1 again" },
    { function() return sm:getServiceAds("1") end, false, "index \"1\"" },
  }
  for _, row in ipairs(rows) do t.eq(row[1]() == first, row[2], row[3]) end
  t.truthy(sm:getServiceAds("1") == sm:getServiceAds(1), "a numeric string is its number")
  local ads = overloadMessage("ServiceManager_getServiceAds",
    { "vnt::ServiceManager::getServiceAds(int)", "vnt::ServiceManager::getServiceAds()" })
  local analytics = overloadMessage("ServiceManager_getServiceAnalytics",
    { "vnt::ServiceManager::getServiceAnalytics(int)", "vnt::ServiceManager::getServiceAnalytics()" })
  for _, call in ipairs({
    { function() return sm:getServiceAds("x") end, ads },
    { function() return sm:getServiceAds(0, 1) end, ads },
    { function() return sm:getServiceAnalytics({}) end, analytics },
    { function() return sm.getServiceAds(m.Version()) end, ads },
    { function() return sm.getServiceAds(m.Version(), 0) end, ads },
  }) do
    t.located(t.errorOf(call[1]), call[2])
  end
  t.eq(t.errorOf(sm.getServiceAds, nil),
    "Error in vnt::ServiceManager::getServiceAds (arg 1), expected 'vnt::ServiceManager *' got 'nil'")
  t.truthy(sm:getServiceAnalytics() == sm:getServiceAnalytics(0), "analytics index 0")
end)

t.case("HandleRecordChangedThroughTheDebugLibraryStillGivesAnObjectOfItsClass", function()
  for _, value in ipairs({1, {}}) do
    local sm = newManager()
    local first = sm:getServiceAds()
    local record = debug.getfenv(first)
    for k in pairs(record) do
      if type(k) == "number" and k > 2 then record[k] = value end
    end
    local again = sm:getServiceAds()
    t.eq(swig_type(again), "vnt::ServiceAds *", "class of the handle")
    t.truthy(again == first, "the same handle")
    t.eq(again:getState("p"), m.Ads.FAILED, "a method of the class")
  end
end)

t.case("HandleObjectWithItsMetatableSwappedIsTakenByTheNewOne", function()
  local sm = newManager()
  local ads = sm:getServiceAds()
  local mt = getmetatable(ads)
  local getState = ads.getState
  local refused = t.errorOf(getState, io.stdout, "p")
  debug.setmetatable(ads, nil)
  local ok, result = pcall(getState, ads, "p")
  debug.setmetatable(ads, getmetatable(m.Version()))
  local state = getState(ads, "p")
  debug.setmetatable(ads, mt)
  t.eq(ok, false, "without a metatable")
  t.eq(result, refused, "without a metatable")
  t.eq(state, m.Ads.FAILED, "with another class's metatable")
  t.eq(getState(ads, "p"), m.Ads.FAILED, "with its own again")
end)

t.case("DisposedHandleIsReplacedAndItsObjectsFail", function()
  local sm = newManager()
  local ads, again = sm:getServiceAds(), sm:getServiceAds()
  ads:addPlacement("p")
  t.eq(ads:addRef(), nil, "addRef returns nothing")
  ads:addRef()
  t.eq(ads:dispose(), nil, "dispose returns nothing")
  t.eq(again:getState("p"), m.Ads.FAILED, "one reference left: still alive")
  ads:dispose()
  local deleted = "the native object was deleted"
  for _, call in ipairs({
    function() return ads:getState("p") end,
    function() return again:show("p") end,
    function() return again:dispose() end,
    function() return ads:addPlacement("q", 1, 2) end,
  }) do
    t.truthy(t.errorOf(call):find(deleted, 1, true), "an object of the deleted handle fails")
  end
  local fresh = sm:getServiceAds()
  t.truthy(fresh ~= ads, "a new handle")
  t.eq(fresh:getState("p"), m.Ads.FAILED, "the new handle has no placement")

  local analytics = sm:getServiceAnalytics()
  analytics:dispose()
  t.truthy(t.errorOf(analytics.send, analytics, m.Analytics_SpendEvent()):find(deleted, 1, true), "send after dispose")
end)

-- A script can run __gc itself, and a finalizer written in Lua can keep a collected
-- object: such a handle object no longer learns that its handle is deleted, so it
-- reads as cleared at once.
t.case("HandleObjectFinalizedByHandReadsAsCleared", function()
  local sm = newManager()
  local ads, again = sm:getServiceAds(), sm:getServiceAds()
  getmetatable(ads).__gc(ads)
  again:dispose()
  local deleted = "the native object was deleted"
  t.truthy(t.errorOf(ads.getState, ads, "p"):find(deleted, 1, true), "after its handle was deleted")
  t.truthy(t.errorOf(ads.addPlacement, ads, "q"):find(deleted, 1, true), "a method of the base class")
  local fresh = sm:getServiceAds()
  getmetatable(fresh).__gc(fresh)
  t.truthy(t.errorOf(fresh.getState, fresh, "p"):find(deleted, 1, true), "while its handle lives")
  t.eq(sm:getServiceAds():getState("p"), m.Ads.FAILED, "the handle itself is untouched")
end)

t.case("IdentityAndScriptBuiltServices", function()
  local sm = newManager()
  local identity = sm:getServiceIdentity()
  t.eq(swig_type(identity), "vnt::ServiceIdentity *", "class of the identity")
  t.truthy(sm:getServiceIdentity(7) == identity, "any index gives the manager's identity")
  for _, class in ipairs({ "ServiceAds", "ServiceAnalytics" }) do
    local own = m[class](identity)
    t.eq(swig_type(own), "vnt::" .. class .. " *", class)
    own:dispose()  -- a count of 0 and no manager: it stays
    t.truthy(m[class](identity, nil) ~= nil, class .. " with a nil listener")
    t.eq(t.errorOf(m[class], identity, identity), overloadMessage("new_" .. class, {
      "vnt::" .. class .. "::" .. class .. "(vnt::Identity *,vnt::ServiceListener *)",
      "vnt::" .. class .. "::" .. class .. "(vnt::Identity *)" }))
    t.truthy(t.errorOf(m[class], nil):match("^SWIG_RuntimeError:"), class .. " without an identity")
  end
  t.eq(t.errorOf(m.ServiceAds, nil), "SWIG_RuntimeError:Identity cannot be null when creating Ads manager")
  -- A script-built service keeps its identity's object.
  local ads = m.ServiceAds(sm:getServiceIdentity())
  collectgarbage(); collectgarbage()
  ads:addPlacement("mine")
  t.eq(ads:getState("mine"), m.Ads.FAILED, "usable")
  ads = nil
  -- Giving back the manager's own reference deletes the identity: its objects fail.
  local again = sm:getServiceIdentity()
  local profile = again:getUserProfile()
  t.eq(profile:getSharedAccountId(), "", "the profile read from the identity")
  identity:dispose()
  t.truthy(t.errorOf(again.dispose, again):find("the native object was deleted", 1, true), "identity after dispose")
  t.truthy(t.errorOf(profile.getSharedAccountId, profile):find("the native object was deleted", 1, true),
    "its profile after dispose")
  t.eq(sm:getServiceIdentity(), nil, "the manager has no identity left")
end)

t.case("HandleKeepsItsManager", function()
  local ads = newManager():getServiceAds()
  collectgarbage(); collectgarbage()
  ads:addPlacement("kept")
  t.eq(ads:getState("kept"), m.Ads.FAILED, "usable after its manager's object was dropped")
  ads = nil
  collectgarbage(); collectgarbage()
end)

t.case("AdsConstants", function()
  local rows = { { "HIDDEN", 0 }, { "SHOWN", 1 }, { "EXPANDED", 2 }, { "READY", 3 }, { "FAILED", 4 },
    { "IMPRESSION", 0 }, { "CLICK", 1 }, { "REWARD_CANCELED", 0 }, { "REWARD_COMPLETED", 1 },
    { "REWARD_CONFIRMED", 2 }, { "REWARD_FAILED", 3 } }
  for _, row in ipairs(rows) do
    t.eq(m.Ads[row[1]], row[2], "Ads." .. row[1])
    t.eq(m["Ads_" .. row[1]], row[2], "Ads_" .. row[1])
    t.eq(m.ServiceAds[row[1]], row[2], "ServiceAds." .. row[1])
  end
  t.truthy(t.errorOf(function() return m.Ads() end):match("attempt to call field 'Ads'"), "Ads has no constructor")
end)

t.case("AdsOverloadDispatch", function()
  local sm = newManager()
  local ads = sm:getServiceAds()
  local accepted = {
    { "addPlacement", "a" },
    { "addPlacement", "b", function() return true end },
    { "addPlacement", "c", 10, 20 },
    { "addPlacement", "d", "10", "20" },
    { "addPlacement", "e", 1.9, -1.9, 300, 50 },
    { "addPlacementNormalized", "f", 0, 0.9 },
    { "addPlacementNormalized", "g", 0, 0.9, 1, 0.1 },
    { "setTargetingParams", { k = "v", [3] = "three", flag = true } },
    { "setTargetingParams", "a", {} },
    { "trackEvent", "a", 7 },
    { "trackEvent", "a", m.Ads.CLICK, "id" },
  }
  for i, row in ipairs(accepted) do
    local ok, message = pcall(ads[row[1]], ads, unpack(row, 2))
    t.truthy(ok, "row " .. i .. " " .. row[1] .. ": " .. tostring(message))
  end
  local placement = overloadMessage("Ads_addPlacement", {
    "vnt::Ads::addPlacement(std::string const &)",
    "vnt::Ads::addPlacement(std::string const &,vnt::Ads::RendererHandler const &)",
    "vnt::Ads::addPlacement(std::string const &,int,int,int,int)",
    "vnt::Ads::addPlacement(std::string const &,int,int)" })
  local normalized = overloadMessage("Ads_addPlacementNormalized", {
    "vnt::Ads::addPlacementNormalized(std::string const &,float,float,float,float)",
    "vnt::Ads::addPlacementNormalized(std::string const &,float,float)" })
  local targeting = overloadMessage("Ads_setTargetingParams", {
    "vnt::Ads::setTargetingParams(std::map< std::string,std::string > const &)",
    "vnt::Ads::setTargetingParams(std::string const &,std::map< std::string,std::string > const &)" })
  local refused = {
    { placement, "addPlacement", "x", 1, 2, 3 },
    { placement, "addPlacement", "x", {} },
    { placement, "addPlacement", "x", setmetatable({}, { __call = function() end }) },
    { placement, "addPlacement", "x", "1", "y" },
    { normalized, "addPlacementNormalized", "x", 1, 2, 3 },
    { targeting, "setTargetingParams", "x", 5 },
  }
  for i, row in ipairs(refused) do
    -- Called directly from pcall: no script line to name.
    t.eq(t.errorOf(ads[row[2]], ads, unpack(row, 3)), row[1], "refused row " .. i)
  end
  t.eq(t.errorOf(ads.setTrackingParams, ads, "a", 5),
    "Error in vnt::Ads::setTrackingParams (arg 3), expected 'std::map< std::string,std::string > const &' got 'number'")
  t.eq(t.errorOf(ads.getState, nil, "a"), "Error in vnt::Ads::getState (arg 1), expected 'vnt::Ads const *' got 'nil'")
  t.eq(ads:getState("never"), 4, "unknown placement")
  t.eq(ads:show(5), false, "unknown placement by number")
  t.eq(ads:setStateChangedHandler(nil), nil, "nil handler accepted")
end)

t.case("EventsNamesConstantsAndErrors", function()
  local names = { Analytics_SpendEvent = "spend", Analytics_TutorialProgressEvent = "tutorial_progress",
    Analytics_StageProgressEvent = "stage_progress", Analytics_PlayerLevelProgressEvent = "player_progress_event" }
  for class, name in pairs(names) do
    local e = m[class]()
    t.eq(e:getName(), name, class)
    t.eq(t.errorOf(m[class], 1), "Error in vnt::Analytics::" .. class:sub(11) .. "::" .. class:sub(11) ..
      " expected 0..0 args, got 1")
  end
  local constants = { { "Analytics_TutorialProgressEvent", "PROGRESS_TUTORIAL_COMPLETED", 2 },
    { "Analytics_StageProgressEvent", "PROGRESS_STAGE_ABORTED", 2 },
    { "Analytics_PlayerLevelProgressEvent", "PROGRESS_LEVEL_ACHIEVEMENT_REACHED", 1 } }
  for _, row in ipairs(constants) do
    t.eq(m[row[1]][row[2]], row[3], row[2])
    t.eq(m[row[1] .. "_" .. row[2]], row[3], row[1] .. "_" .. row[2])
  end
  for _, class in ipairs({ "BaseEvent", "Analytics_ProgressEvent", "Analytics" }) do
    t.truthy(t.errorOf(function() return m[class]() end):match("attempt to call field"), class .. "()")
  end
  local spend = m.Analytics_SpendEvent()
  t.eq(t.errorOf(spend.setItemId, spend, {}),
    "Error in vnt::Analytics::SpendEvent::setItemId (arg 2), expected 'int' got 'table'")
  local stage = m.Analytics_StageProgressEvent()
  t.eq(t.errorOf(stage.setScore, stage, "x"),
    "Error in vnt::Analytics::StageProgressEvent::setScore (arg 2), expected 'long' got 'string'")
  t.truthy(swig_equals(spend:setItemId("7"), spend), "a setter returns its event")
  t.eq(swig_type(stage:setGrade(1)), "vnt::Analytics::StageProgressEvent *", "class of a setter's result")
end)

t.case("SendChecksItsEvent", function()
  local sm = newManager()
  local analytics = sm:getServiceAnalytics()
  t.eq(t.errorOf(analytics.send, analytics, nil),
    "Error in vnt::Analytics::send (arg 2), expected 'vnt::Analytics::BaseEvent const &' got 'nil'")
  t.eq(t.errorOf(analytics.send, analytics, analytics),
    "Error in Analytics_send (arg 2), expected 'vnt::Analytics::BaseEvent *' got 'vnt::ServiceAnalytics *'")
  analytics:send(m.Analytics_SpendEvent())  -- no parameters: a warning, no error
end)

t.case("ChainOnlyEventSurvivesCollection", function()
  local sm = newManager()
  local analytics = sm:getServiceAnalytics()
  local kept = m.Analytics_StageProgressEvent():setStageId(3):setScore(1e12):setGrade(2.9)
  collectgarbage(); collectgarbage()
  t.eq(kept:getName(), "stage_progress", "the chain's result still reaches its event")
  analytics:send(kept)
  local dates = m.Analytics_SpendEvent():setSalesStartAndEndDate(0, 86400):setSalesStartAndEndDate(2 ^ 62, 0)
  collectgarbage()
  t.eq(dates:getName(), "spend", "an inexpressible date is refused, not fatal")
end)

-- The script ends with a manager, its identity and analytics handles and an event
-- alive: the interpreter's close collects them. The ads handles of the cases above
-- are gone first and their requests end inside update, as a game's last frames do.
for _ = 1, 4 do collectgarbage() end
local deadline = os.time() + 2
while os.time() < deadline do m.Application.update() end
LIVE_MANAGER = newManager()
LIVE_IDENTITY = LIVE_MANAGER:getServiceIdentity()
LIVE_ANALYTICS = LIVE_MANAGER:getServiceAnalytics()
LIVE_EVENT = m.Analytics_TutorialProgressEvent():setTutorialId(1)

t.finish()
