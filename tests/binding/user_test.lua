-- User, AvatarAsset and SocialNetworkProfile as scripts see them. Users with names and
-- social profiles come from the native side (lua_binding_test); a script's own users
-- come from the list constructors, with every text and list empty.
local t = require "harness"
local m = require "plugin_vntsdk"

t.case("NewRecordsAreEmpty", function()
  local a = m.AvatarAsset()
  t.eq(a.avatarID, "", "avatarID"); t.eq(a.avatarUrl, "", "avatarUrl"); t.eq(a.hash, "", "hash")
  t.eq(a.size, 0, "size"); t.eq(a.dimension, 0, "dimension")
  local p = m.SocialNetworkProfile()
  t.eq(p.socialNetwork, 0, "socialNetwork"); t.eq(p.uid, "", "uid"); t.eq(p.avatarUrl, "", "avatarUrl")
  t.eq(p.name, "", "name")
  t.eq(swig_type(a), "vnt::User::AvatarAsset *", "asset type")
  t.eq(swig_type(p), "vnt::User::SocialNetworkProfile *", "profile type")
end)

t.case("ConstantsOnTheClassAndTheModule", function()
  local rows = { { "TYPE_GLOBAL", 0 }, { "TYPE_SOCIAL", 1 }, { "SOCIAL_NETWORK_UNKNOWN", 0 },
    { "SOCIAL_NETWORK_FACEBOOK", 1 }, { "SOCIAL_NETWORK_SINA_WEIBO", 2 }, { "SOCIAL_NETWORK_PLATFORM", 3 },
    { "SOCIAL_NETWORK_KAKAO_TALK", 4 } }
  for _, row in ipairs(rows) do
    t.eq(m.User[row[1]], row[2], "User." .. row[1])
    t.eq(m["User_" .. row[1]], row[2], "User_" .. row[1])
  end
end)

t.case("ConstructorsTakeNoArgumentsAndUserHasNone", function()
  t.eq(t.errorOf(m.AvatarAsset, 1), "Error in vnt::User::AvatarAsset::AvatarAsset expected 0..0 args, got 1")
  t.eq(t.errorOf(m.SocialNetworkProfile, 1),
    "Error in vnt::User::SocialNetworkProfile::SocialNetworkProfile expected 0..0 args, got 1")
  t.truthy(t.errorOf(function() return m.User() end):match("attempt to call field 'User' %(a table value%)"), "User()")
end)

t.case("AssetSizeWrites", function()
  local a = m.AvatarAsset()
  local rows = { { 2.9, 2 }, { "7", 7 }, { 0, 0 }, { 2 ^ 53, 2 ^ 53 }, { 1e30, 2 ^ 64 } }
  for i, row in ipairs(rows) do
    a.size = row[1]
    t.eq(a.size, row[2], "row " .. i)
  end
  a.size = 5
  for i, bad in ipairs({ -1, -0.5, 0 / 0 }) do
    t.eq(t.errorOf(function() a.size = bad end), "number must not be negative", "bad " .. i)
  end
  t.eq(a.size, 5, "kept after the failures")
  t.eq(t.errorOf(function() a.size = "x" end),
    "Error in vnt::User::AvatarAsset::size (arg 2), expected 'size_t' got 'string'", "text")
end)

t.case("AttributeWritesConvert", function()
  local a = m.AvatarAsset()
  a.dimension = -3.7; t.eq(a.dimension, -3, "dimension")
  a.hash = "a\0b"; t.eq(a.hash, "a\0b", "hash keeps every byte")
  a.avatarID = 12; t.eq(a.avatarID, "12", "number as text")
  local p = m.SocialNetworkProfile()
  p.socialNetwork = 9.5; t.eq(p.socialNetwork, 9, "unchecked network")
  p.name = "n"; p.uid = "u"; p.avatarUrl = "url"
  t.eq(p.name .. p.uid .. p.avatarUrl, "nuurl", "texts")
  local rows = {
    { function() a.dimension = {} end, "Error in vnt::User::AvatarAsset::dimension (arg 2), expected 'int' got 'table'" },
    { function() p.socialNetwork = true end,
      "Error in vnt::User::SocialNetworkProfile::socialNetwork (arg 2), expected 'vnt::User::SocialNetwork' got 'boolean'" },
    { function() p.uid = nil end,
      "Error in vnt::User::SocialNetworkProfile::uid (arg 2), expected 'std::string const &' got 'nil'" },
    { function() p.nosuch = 1 end, nil },
  }
  for i, row in ipairs(rows) do
    if row[2] then t.eq(t.errorOf(row[1]), row[2], "row " .. i) end
  end
  t.located(t.errorOf(rows[4][1]),
    "Assignment not possible. No setter/member with this name. For custom assignments implement __setitem method.")
  -- A getter called directly with an object of another class.
  local get = getmetatable(a)[".get"].dimension
  t.located(t.errorOf(function() return get(p) end),
    "Error in AvatarAsset_dimension_get (arg 1), expected 'vnt::User::AvatarAsset *' got 'vnt::User::SocialNetworkProfile *'")
end)

t.case("ProfileDescriptionPerNetwork", function()
  local rows = { { 1, "Facebook u1" }, { 2, "Weibo u1" }, { 3, "Platform u1" }, { 4, "KakaoTalk u1" },
    { 0, " u1" }, { 9, " u1" } }
  local p = m.SocialNetworkProfile()
  p.uid = "u1"
  for _, row in ipairs(rows) do
    p.socialNetwork = row[1]
    t.eq(p:getDescription(), row[2], "network " .. row[1])
  end
  t.located(t.errorOf(function() return p.getDescription(m.AvatarAsset()) end),
    "Error in SocialNetworkProfile_getDescription (arg 1), expected 'vnt::User::SocialNetworkProfile *' got 'vnt::User::AvatarAsset *'")
end)

t.case("AvatarUrlPicksTheFirstAssetLargeEnough", function()
  local u = m.Users(1)[0]
  local assets = m.AvatarAssets()
  for _, d in ipairs({ 50, 100, 200 }) do
    local a = m.AvatarAsset(); a.dimension = d; a.avatarUrl = "a" .. d; assets:push_back(a)
  end
  u:setGlobalAvatarAssets(assets)
  -- 300 fits no asset, and the user has no social picture.
  local rows = { { 0, "a50" }, { 50, "a50" }, { 60, "a100" }, { 100, "a100" }, { 150, "a200" }, { 300, "" } }
  for _, row in ipairs(rows) do
    t.eq(u:getAvatarUrl(m.User.TYPE_GLOBAL, row[1]), row[2], "global, size " .. row[1])
    t.eq(u:getAvatarUrl(m.User.TYPE_SOCIAL, row[1]), row[2], "social first, size " .. row[1])
  end
  t.eq(u:getAvatarUrl(0), u:getAvatarUrl(0, 0), "without a size")
  t.eq(u:getAvatarUrl(5, 0), "", "unknown type")
  local overload = "Wrong arguments for overloaded function 'User_getAvatarUrl'\n" ..
    "  Possible C/C++ prototypes are:\n" ..
    "    vnt::User::getAvatarUrl(vnt::User::Type,int) const\n" ..
    "    vnt::User::getAvatarUrl(vnt::User::Type) const\n"
  t.located(t.errorOf(function() return u:getAvatarUrl() end), overload, "no type")
  t.located(t.errorOf(function() return u:getAvatarUrl("x") end), overload, "text type")
  t.located(t.errorOf(function() return u.getAvatarUrl(nil, 0) end), overload, "nil object")
end)

t.case("GlobalAssetsAreCopiedBothWays", function()
  local u = m.Users(1)[0]
  local list = m.AvatarAssets(1)
  u:setGlobalAvatarAssets(list)
  list:push_back(m.AvatarAsset())
  local first, second = u:getGlobalAvatarAssets(), u:getGlobalAvatarAssets()
  t.eq(first:size(), 1, "the user's copy")
  t.eq(first == second, false, "a new list per call")
  first[0].dimension = 9
  t.eq(u:getGlobalAvatarAssets()[0].dimension, 0, "an element read out is a copy")
  t.located(t.errorOf(function() u:setGlobalAvatarAssets(nil) end),
    "Error in vnt::User::setGlobalAvatarAssets (arg 2), expected 'std::vector< vnt::User::AvatarAsset > const &' got 'nil'")
  t.located(t.errorOf(function() u:setGlobalAvatarAssets(m.Users()) end),
    "Error in User_setGlobalAvatarAssets (arg 2), expected 'std::vector< vnt::User::AvatarAsset > *' got '" ..
    swig_type(m.Users()) .. "'")
end)

t.case("EmptyUserReadsEmpty", function()
  local u = m.Users(1)[0]
  for _, type in ipairs({ 0, 1, 5 }) do t.eq(u:getName(type), "", "name of type " .. type) end
  t.eq(u:getAccountId(), "", "account id")
  t.eq(u:getDescription(), "id: ", "description")
  t.eq(u:getSocialNetworkProfiles():size(), 0, "profiles")
  t.eq(swig_type(u:getSocialNetworkProfiles()), "std::vector< vnt::User::SocialNetworkProfile > *", "profiles type")
end)

t.case("UserArgumentErrors", function()
  local u = m.Users(1)[0]
  local rows = {
    { function() return u:getName() end, "Error in vnt::User::getName expected 2..2 args, got 1" },
    { function() return u:getName("x") end, "Error in vnt::User::getName (arg 2), expected 'vnt::User::Type' got 'string'" },
    { function() return u.getName(nil, 0) end, "Error in vnt::User::getName (arg 1), expected 'vnt::User const *' got 'nil'" },
    { function() return u.getAccountId(m.AvatarAsset()) end,
      "Error in User_getAccountId (arg 1), expected 'vnt::User *' got 'vnt::User::AvatarAsset *'" },
    { function() u:getAvatar(0, "x", print, print) end, "Error in vnt::User::getAvatar (arg 3), expected 'int' got 'string'" },
    { function() u:getAvatarImage({}, print, print) end,
      "Error in vnt::User::getAvatarImage (arg 2), expected 'std::string const &' got 'table'" },
    { function() u:getAvatarImage("u", print) end, "Error in vnt::User::getAvatarImage expected 4..4 args, got 3" },
    { function() u.setGlobalAvatarAssets(nil, m.AvatarAssets()) end,
      "Error in vnt::User::setGlobalAvatarAssets (arg 1), expected 'vnt::User *' got 'nil'" },
  }
  for i, row in ipairs(rows) do t.located(t.errorOf(row[1]), row[2], "row " .. i) end
end)

t.finish()
