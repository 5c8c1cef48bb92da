# Deployment constants: build settings with default values, handed to the code
# through one generated header (vnt/BuildSettings.h). Later services add theirs here.
set(VNT_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

# vnt_setting(<name> <default> <doc> [PATTERN <regex> MUST <text> [MAX <n>]])
# A STRING cache variable with its default. With PATTERN, a value that does not
# match it, or is a number over MAX, stops the configure with "<name> must be <text>".
function(vnt_setting name default doc)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "PATTERN;MUST;MAX" "")
  if(arg_UNPARSED_ARGUMENTS OR (DEFINED arg_PATTERN AND NOT DEFINED arg_MUST))
    message(FATAL_ERROR "vnt_setting(${name}): bad arguments ${ARGN}")
  endif()
  set(${name} "${default}" CACHE STRING "${doc}")
  if(DEFINED arg_PATTERN)
    if(NOT "${${name}}" MATCHES "${arg_PATTERN}" OR (DEFINED arg_MAX AND "${${name}}" GREATER "${arg_MAX}"))
      message(FATAL_ERROR "${name} must be ${arg_MUST}")
    endif()
  endif()
endfunction()

# The patterns of the bounded settings (CMake's regular expressions have no {n}).
set(vnt_positive "^[1-9][0-9]*$")
set(vnt_natural "^[0-9]+$")
string(REPEAT "[0-9A-Fa-f]" 64 vnt_hex_digits)
set(vnt_aes_key "^${vnt_hex_digits}$")

# Cloud core: host names of the three server environments (vnt::Application
# SERVER_*), and the shared secret of signed request bodies (26 characters).
vnt_setting(VNT_SERVER_HOST_PRODUCTION "cloud.velko.example" "Host name of the production cloud server")
vnt_setting(VNT_SERVER_HOST_STAGING "staging.cloud.velko.example" "Host name of the staging cloud server")
vnt_setting(VNT_SERVER_HOST_DEVELOPMENT "dev.cloud.velko.example" "Host name of the development cloud server")
vnt_setting(VNT_REQUEST_SIGNING_SECRET "vnt-request-signing-secret" "Shared secret of signed request bodies")

# Registry file: the AES-256 key of "tarvix.registry" as 64 hexadecimal digits.
# Files written under one key are unreadable (and replaced) under another.
vnt_setting(VNT_REGISTRY_KEY "99E8A2587726DF14CD8D3A6157284157B8D55209A921A9874F48F05C2A609337"
            "AES-256 key of the registry file, 64 hexadecimal digits"
            PATTERN "${vnt_aes_key}" MUST "64 hexadecimal digits")

# Files read, changed and written back by several processes (the registry, the
# local stores): how long a writer waits for another's lock on the file before it
# gives up (milliseconds). Holders keep it for one small file's read and write.
vnt_setting(VNT_FILE_LOCK_WAIT_MS "5000" "Milliseconds a writer waits for another's lock on a data file"
            PATTERN "${vnt_positive}" MUST "a positive integer")
# The same wait for the registry's accessors on the host's thread, which must not
# stall a frame: a write that cannot be locked in it is kept and made later.
vnt_setting(VNT_FILE_LOCK_HOST_WAIT_MS "4" "Milliseconds the host's thread waits for the registry file's lock"
            PATTERN "${vnt_natural}" MUST "a non-negative integer")

# Social picture addresses: the Facebook graph API base (HTTPS, ending in a slash)
# and the Sina Weibo picture server (ending in a slash).
vnt_setting(VNT_FACEBOOK_GRAPH_URL "https://graph.facebook.com/" "Base address of the Facebook graph API")
vnt_setting(VNT_SINA_WEIBO_PICTURE_URL "http://tp1.sinaimg.cn/" "Base address of the Sina Weibo picture server")

# Identity: the iteration count of the client signature's key derivation (the
# identity service must use the same), and the AES-256 key of the local store
# files as 64 hexadecimal digits (files written under one key read as empty under
# another).
vnt_setting(VNT_CLIENT_SIGNATURE_ITERATIONS "4096" "SHA-1 iterations of the client signature key"
            PATTERN "${vnt_positive}" MUST "a positive integer")
vnt_setting(VNT_LOCAL_STORE_KEY "56AF2D42BCB67BF7CE5EEF520551B47F1AA416493152360B3E18D41C4F85CD8D"
            "AES-256 key of the local store files, 64 hexadecimal digits"
            PATTERN "${vnt_aes_key}" MUST "64 hexadecimal digits")

# Social placeholder: the text file holding a test account's network access token
# (read only when it is a regular file owned by the user and writable by nobody else).
vnt_setting(VNT_SOCIAL_ACCESS_TOKEN_FILE "/tmp/facebook.txt" "Access token file of the desktop social placeholder")

# JSON: the most values (objects, arrays, strings, numbers, literals) one parse may
# create; a larger document fails to parse. Every value costs about 200 bytes
# while parsed, so the limit bounds a parse to about 200 MB whatever the text.
vnt_setting(VNT_JSON_MAX_VALUES "1048576" "Most values one JSON parse may create"
            PATTERN "${vnt_positive}" MAX 2147483647 MUST "a positive 31-bit number")

# Flows: the largest relay frame payload a client accepts (bytes); a larger one
# ends the connection instead of being buffered.
vnt_setting(VNT_FLOW_MAX_PAYLOAD "16777216" "Largest accepted relay frame payload in bytes"
            PATTERN "${vnt_positive}" MAX 4294967295 MUST "a positive 32-bit number")
# Flows: received bytes a connection holds before it stops reading (TCP then holds
# the relay back), and the received frames a flow acts on per update pass (the
# rest wait for the next passes, in order).
vnt_setting(VNT_FLOW_RECEIVE_LIMIT_BYTES "262144" "Received relay bytes held per flow before reading pauses"
            PATTERN "${vnt_positive}" MUST "a positive integer")
vnt_setting(VNT_FLOW_FRAMES_PER_UPDATE "128" "Received relay frames a flow acts on per update pass"
            PATTERN "${vnt_positive}" MUST "a positive integer")
# Online matchmaker: the pause before a cancel answered "not in the lobby" is sent
# again while the match request it may have overtaken is still open (milliseconds).
vnt_setting(VNT_MATCHMAKING_CANCEL_RETRY_MS "250" "Milliseconds between repeats of a cancel that overtook its match"
            PATTERN "${vnt_positive}" MUST "a positive integer")

# Video channel: the host of the channel service and channel page (its default
# addresses, sharing links and service deep links) and the host of the channel's
# public web site (redirection and web-site deep links).
vnt_setting(VNT_CHANNEL_SERVICE_HOST "${VNT_SERVER_HOST_PRODUCTION}" "Host name of the channel service")
vnt_setting(VNT_CHANNEL_WEBSITE_HOST "tv.velko.example" "Host name of the channel web site")
# HTTP bounds: every exchange fails when no byte has moved for the stall limit or
# when it has run for the time limit (milliseconds); a reply body kept in memory
# may not pass the body limit (bytes). Downloads streamed into files (download
# cache, avatars) have their own, longer time limit.
vnt_setting(VNT_HTTP_STALL_LIMIT_MS "30000" "Milliseconds without a byte after which an HTTP exchange fails"
            PATTERN "${vnt_positive}" MUST "a positive integer")
vnt_setting(VNT_HTTP_TIME_LIMIT_MS "120000" "Milliseconds after which an HTTP exchange fails"
            PATTERN "${vnt_positive}" MUST "a positive integer")
vnt_setting(VNT_HTTP_DOWNLOAD_TIME_LIMIT_MS "600000" "Milliseconds after which a download into a file fails"
            PATTERN "${vnt_positive}" MUST "a positive integer")
# The connection timeout of requests without one of their own once the game has
# called setRequestTimeout with 0 or less, and of downloads and claims on shared
# files before any call (milliseconds). A claim on a shared file holds for one
# exchange and the margin.
vnt_setting(VNT_REQUEST_TIMEOUT_DEFAULT_MS "30000" "Default connection timeout of requests in milliseconds"
            PATTERN "${vnt_positive}" MUST "a positive integer")
vnt_setting(VNT_CLAIM_EXCHANGE_MARGIN_MS "5000" "Milliseconds a claim on a shared file outlasts one exchange"
            PATTERN "${vnt_positive}" MUST "a positive integer")
# The whole of one channel request, and of the fetch of one video ad's wrapper
# (milliseconds), shorter than the general time limit.
vnt_setting(VNT_SHORT_EXCHANGE_TIME_LIMIT_MS "60000" "Milliseconds after which a channel request or a video wrapper fetch fails"
            PATTERN "${vnt_positive}" MUST "a positive integer")
vnt_setting(VNT_HTTP_BODY_LIMIT_BYTES "16777216" "Largest HTTP reply body kept in memory, in bytes"
            PATTERN "${vnt_positive}" MUST "a positive integer")
# Account avatars are small pictures: a download into the avatar folder that
# passes this many bytes fails at the first byte over it, so a server or a
# redirect cannot fill the player's disk.
vnt_setting(VNT_AVATAR_MAX_BYTES "8388608" "Largest account avatar image downloaded into a file, in bytes"
            PATTERN "${vnt_positive}" MUST "a positive integer")

# Service replies: the largest reply body each cloud service may send (bytes),
# sized for what the service can answer; a larger reply fails at once instead of
# being read and parsed. Storage answers the game's own values and keeps the
# HTTP body limit.
vnt_setting(VNT_REPLY_LIMIT_IDENTITY_BYTES "1048576" "Largest reply of the identity service (profiles, friend lists, searches)"
            PATTERN "${vnt_positive}" MUST "a positive integer")
vnt_setting(VNT_REPLY_LIMIT_SESSION_BYTES "65536" "Largest reply of the session service (remote logging, test devices)"
            PATTERN "${vnt_positive}" MUST "a positive integer")
vnt_setting(VNT_REPLY_LIMIT_CONFIGURATION_BYTES "262144" "Largest reply of the configuration service"
            PATTERN "${vnt_positive}" MUST "a positive integer")
vnt_setting(VNT_REPLY_LIMIT_CATALOG_BYTES "1048576" "Largest reply of the catalog service"
            PATTERN "${vnt_positive}" MUST "a positive integer")
vnt_setting(VNT_REPLY_LIMIT_WALLET_BYTES "262144" "Largest reply of the wallet service and its payment broker"
            PATTERN "${vnt_positive}" MUST "a positive integer")
vnt_setting(VNT_REPLY_LIMIT_CODES_BYTES "65536" "Largest reply of the codes and reward services"
            PATTERN "${vnt_positive}" MUST "a positive integer")
vnt_setting(VNT_REPLY_LIMIT_PUSH_BYTES "65536" "Largest reply of the push service"
            PATTERN "${vnt_positive}" MUST "a positive integer")
vnt_setting(VNT_REPLY_LIMIT_FLOW_BYTES "65536" "Largest reply of the flow router and matchmaking services"
            PATTERN "${vnt_positive}" MUST "a positive integer")
vnt_setting(VNT_REPLY_LIMIT_MESSAGING_BYTES "1048576" "Largest reply of a messaging service"
            PATTERN "${vnt_positive}" MUST "a positive integer")
vnt_setting(VNT_REPLY_LIMIT_LEADERBOARD_BYTES "1048576" "Largest reply of the leaderboard service"
            PATTERN "${vnt_positive}" MUST "a positive integer")
vnt_setting(VNT_REPLY_LIMIT_STORAGE_BYTES "${VNT_HTTP_BODY_LIMIT_BYTES}" "Largest reply of the storage service"
            PATTERN "${vnt_positive}" MUST "a positive integer")
vnt_setting(VNT_REPLY_LIMIT_ASSETS_BYTES "1048576" "Largest asset listing of the asset service"
            PATTERN "${vnt_positive}" MUST "a positive integer")
vnt_setting(VNT_REPLY_LIMIT_ADS_BYTES "262144" "Largest reply of the ads service"
            PATTERN "${vnt_positive}" MUST "a positive integer")
vnt_setting(VNT_REPLY_LIMIT_ANALYTICS_BYTES "65536" "Largest reply of the analytics collector"
            PATTERN "${vnt_positive}" MUST "a positive integer")

# Analytics: the working memory a dispatcher keeps between its passes for the
# messages of one pass (bytes; a full queue of 1000 short events takes about 1 MB).
# A larger pass takes more from the heap and gives it back at its end.
vnt_setting(VNT_ANALYTICS_PASS_MEMORY_BYTES "2097152" "Working memory an analytics dispatcher keeps between passes"
            PATTERN "${vnt_natural}" MAX 1073741824 MUST "a number of bytes up to 1 GB")

# Analytics: the most bytes the stored log file may inflate to when it is read back;
# the rest of a larger file is read as damaged. The writer trims the file below
# this as well as under its 5 MB compressed cap (events that repeat one value
# compress far better than 27:1), while a small file that inflates to gigabytes
# (a damaged or planted one) cannot take the memory.
vnt_setting(VNT_ANALYTICS_LOG_MAX_BYTES "134217728" "Most bytes the stored analytics log may inflate to when read back"
            PATTERN "${vnt_positive}" MAX 1073741824 MUST "a positive number of bytes up to 1 GB")
# Analytics: the most bytes of the stored log file read back before it is
# inflated; the writer keeps the file under 5 MB, so a larger file is damaged (or
# planted) and is read as damaged at the bound.
vnt_setting(VNT_ANALYTICS_LOG_FILE_MAX_BYTES "16777216" "Most bytes of the stored analytics log file read back"
            PATTERN "${vnt_positive}" MAX 1073741824 MUST "a positive number of bytes up to 1 GB")

# Advertising: the ad measurement service's account id (eight decimal digits) and
# publisher secret (32 lower-case hexadecimal characters); empty by default, and
# the measurement adapter of this platform ignores them.
vnt_setting(VNT_ADS_MEASUREMENT_ACCOUNT_ID "" "Account id of the ad measurement service")
vnt_setting(VNT_ADS_MEASUREMENT_PUBLISHER_SECRET "" "Publisher secret of the ad measurement service")
# The display size ads assume without a desktop when the device reports none: the
# size of the headless main window, sent with every ad request ("sw", "sh").
vnt_setting(VNT_ADS_HEADLESS_DISPLAY_WIDTH "1280" "Display width of headless ads when the device reports none"
            PATTERN "${vnt_positive}" MAX 100000 MUST "a positive number of pixels")
vnt_setting(VNT_ADS_HEADLESS_DISPLAY_HEIGHT "720" "Display height of headless ads when the device reports none"
            PATTERN "${vnt_positive}" MAX 100000 MUST "a positive number of pixels")

configure_file(${CMAKE_CURRENT_LIST_DIR}/../config/BuildSettings.h.in
               ${VNT_GENERATED_DIR}/vnt/BuildSettings.h @ONLY)
