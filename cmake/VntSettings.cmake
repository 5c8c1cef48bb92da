# Deployment constants: build settings with default values, handed to the code
# through one generated header (vnt/BuildSettings.h). Later services add theirs here.
set(VNT_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)


# Cloud core: host names of the three server environments (vnt::Application
# SERVER_*), and the shared secret of signed request bodies (26 characters).
set(VNT_SERVER_HOST_PRODUCTION "cloud.velko.example" CACHE STRING "Host name of the production cloud server")
set(VNT_SERVER_HOST_STAGING "staging.cloud.velko.example" CACHE STRING "Host name of the staging cloud server")
set(VNT_SERVER_HOST_DEVELOPMENT "dev.cloud.velko.example" CACHE STRING "Host name of the development cloud server")
set(VNT_REQUEST_SIGNING_SECRET "vnt-request-signing-secret" CACHE STRING "Shared secret of signed request bodies")

# Registry file: the AES-256 key of "tarvix.registry" as 64 hexadecimal digits.
# Files written under one key are unreadable (and replaced) under another.
set(VNT_REGISTRY_KEY "99E8A2587726DF14CD8D3A6157284157B8D55209A921A9874F48F05C2A609337"
    CACHE STRING "AES-256 key of the registry file, 64 hexadecimal digits")
string(LENGTH "${VNT_REGISTRY_KEY}" vnt_registry_key_length)
if(NOT VNT_REGISTRY_KEY MATCHES "^[0-9A-Fa-f]+$" OR NOT vnt_registry_key_length EQUAL 64)
  message(FATAL_ERROR "VNT_REGISTRY_KEY must be 64 hexadecimal digits")
endif()

# Files read, changed and written back by several processes (the registry, the
# local stores): how long a writer waits for another's lock on the file before it
# gives up (milliseconds). Holders keep it for one small file's read and write.
set(VNT_FILE_LOCK_WAIT_MS "5000" CACHE STRING "Milliseconds a writer waits for another's lock on a data file")
if(NOT VNT_FILE_LOCK_WAIT_MS MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "VNT_FILE_LOCK_WAIT_MS must be a positive integer")
endif()
# The same wait for the registry's accessors on the host's thread, which must not
# stall a frame: a write that cannot be locked in it is kept and made later.
set(VNT_FILE_LOCK_HOST_WAIT_MS "4" CACHE STRING "Milliseconds the host's thread waits for the registry file's lock")
if(NOT VNT_FILE_LOCK_HOST_WAIT_MS MATCHES "^[0-9]+$")
  message(FATAL_ERROR "VNT_FILE_LOCK_HOST_WAIT_MS must be a non-negative integer")
endif()

# Social picture addresses: the Facebook graph API base (HTTPS, ending in a slash)
# and the Sina Weibo picture server (ending in a slash).
set(VNT_FACEBOOK_GRAPH_URL "https://graph.facebook.com/" CACHE STRING "Base address of the Facebook graph API")
set(VNT_SINA_WEIBO_PICTURE_URL "http://tp1.sinaimg.cn/" CACHE STRING "Base address of the Sina Weibo picture server")

# Identity: the iteration count of the client signature's key derivation (the
# identity service must use the same), and the AES-256 key of the local store
# files as 64 hexadecimal digits (files written under one key read as empty under
# another).
set(VNT_CLIENT_SIGNATURE_ITERATIONS "4096" CACHE STRING "SHA-1 iterations of the client signature key")
if(NOT VNT_CLIENT_SIGNATURE_ITERATIONS MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "VNT_CLIENT_SIGNATURE_ITERATIONS must be a positive integer")
endif()
set(VNT_LOCAL_STORE_KEY "56AF2D42BCB67BF7CE5EEF520551B47F1AA416493152360B3E18D41C4F85CD8D"
    CACHE STRING "AES-256 key of the local store files, 64 hexadecimal digits")
string(LENGTH "${VNT_LOCAL_STORE_KEY}" vnt_local_store_key_length)
if(NOT VNT_LOCAL_STORE_KEY MATCHES "^[0-9A-Fa-f]+$" OR NOT vnt_local_store_key_length EQUAL 64)
  message(FATAL_ERROR "VNT_LOCAL_STORE_KEY must be 64 hexadecimal digits")
endif()

# Social placeholder: the text file holding a test account's network access token
# (read only when it is a regular file owned by the user and writable by nobody else).
set(VNT_SOCIAL_ACCESS_TOKEN_FILE "/tmp/facebook.txt" CACHE STRING "Access token file of the desktop social placeholder")

# JSON: the most values (objects, arrays, strings, numbers, literals) one parse may
# create; a larger document fails to parse. Every value costs about 200 bytes
# while parsed, so the limit bounds a parse to about 200 MB whatever the text.
set(VNT_JSON_MAX_VALUES "1048576" CACHE STRING "Most values one JSON parse may create")
if(NOT VNT_JSON_MAX_VALUES MATCHES "^[1-9][0-9]*$" OR VNT_JSON_MAX_VALUES GREATER 2147483647)
  message(FATAL_ERROR "VNT_JSON_MAX_VALUES must be a positive 31-bit number")
endif()

# Flows: the largest relay frame payload a client accepts (bytes); a larger one
# ends the connection instead of being buffered.
set(VNT_FLOW_MAX_PAYLOAD "16777216" CACHE STRING "Largest accepted relay frame payload in bytes")
if(NOT VNT_FLOW_MAX_PAYLOAD MATCHES "^[1-9][0-9]*$" OR VNT_FLOW_MAX_PAYLOAD GREATER 4294967295)
  message(FATAL_ERROR "VNT_FLOW_MAX_PAYLOAD must be a positive 32-bit number")
endif()
# Flows: received bytes a connection holds before it stops reading (TCP then holds
# the relay back), and the received frames a flow acts on per update pass (the
# rest wait for the next passes, in order).
set(VNT_FLOW_RECEIVE_LIMIT_BYTES "262144" CACHE STRING "Received relay bytes held per flow before reading pauses")
set(VNT_FLOW_FRAMES_PER_UPDATE "128" CACHE STRING "Received relay frames a flow acts on per update pass")
foreach(vnt_bound VNT_FLOW_RECEIVE_LIMIT_BYTES VNT_FLOW_FRAMES_PER_UPDATE)
  if(NOT ${vnt_bound} MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${vnt_bound} must be a positive integer")
  endif()
endforeach()
# Online matchmaker: the pause before a cancel answered "not in the lobby" is sent
# again while the match request it may have overtaken is still open (milliseconds).
set(VNT_MATCHMAKING_CANCEL_RETRY_MS "250" CACHE STRING "Milliseconds between repeats of a cancel that overtook its match")
if(NOT VNT_MATCHMAKING_CANCEL_RETRY_MS MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "VNT_MATCHMAKING_CANCEL_RETRY_MS must be a positive integer")
endif()

# Video channel: the host of the channel service and channel page (its default
# addresses, sharing links and service deep links) and the host of the channel's
# public web site (redirection and web-site deep links).
set(VNT_CHANNEL_SERVICE_HOST "${VNT_SERVER_HOST_PRODUCTION}" CACHE STRING "Host name of the channel service")
set(VNT_CHANNEL_WEBSITE_HOST "tv.velko.example" CACHE STRING "Host name of the channel web site")
# HTTP bounds: every exchange fails when no byte has moved for the stall limit or
# when it has run for the time limit (milliseconds); a reply body kept in memory
# may not pass the body limit (bytes). Downloads streamed into files (download
# cache, avatars) have their own, longer time limit.
set(VNT_HTTP_STALL_LIMIT_MS "30000" CACHE STRING "Milliseconds without a byte after which an HTTP exchange fails")
set(VNT_HTTP_TIME_LIMIT_MS "120000" CACHE STRING "Milliseconds after which an HTTP exchange fails")
set(VNT_HTTP_DOWNLOAD_TIME_LIMIT_MS "600000" CACHE STRING "Milliseconds after which a download into a file fails")
set(VNT_HTTP_BODY_LIMIT_BYTES "16777216" CACHE STRING "Largest HTTP reply body kept in memory, in bytes")
# Account avatars are small pictures: a download into the avatar folder that
# passes this many bytes fails at the first byte over it, so a server or a
# redirect cannot fill the player's disk.
set(VNT_AVATAR_MAX_BYTES "8388608" CACHE STRING "Largest account avatar image downloaded into a file, in bytes")
foreach(vnt_bound VNT_HTTP_STALL_LIMIT_MS VNT_HTTP_TIME_LIMIT_MS VNT_HTTP_DOWNLOAD_TIME_LIMIT_MS VNT_HTTP_BODY_LIMIT_BYTES
                  VNT_AVATAR_MAX_BYTES)
  if(NOT ${vnt_bound} MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${vnt_bound} must be a positive integer")
  endif()
endforeach()

# Service replies: the largest reply body each cloud service may send (bytes),
# sized for what the service can answer; a larger reply fails at once instead of
# being read and parsed. Storage answers the game's own values and keeps the
# HTTP body limit.
set(VNT_REPLY_LIMIT_IDENTITY_BYTES "1048576" CACHE STRING "Largest reply of the identity service (profiles, friend lists, searches)")
set(VNT_REPLY_LIMIT_SESSION_BYTES "65536" CACHE STRING "Largest reply of the session service (remote logging, test devices)")
set(VNT_REPLY_LIMIT_CONFIGURATION_BYTES "262144" CACHE STRING "Largest reply of the configuration service")
set(VNT_REPLY_LIMIT_CATALOG_BYTES "1048576" CACHE STRING "Largest reply of the catalog service")
set(VNT_REPLY_LIMIT_WALLET_BYTES "262144" CACHE STRING "Largest reply of the wallet service and its payment broker")
set(VNT_REPLY_LIMIT_CODES_BYTES "65536" CACHE STRING "Largest reply of the codes and reward services")
set(VNT_REPLY_LIMIT_PUSH_BYTES "65536" CACHE STRING "Largest reply of the push service")
set(VNT_REPLY_LIMIT_FLOW_BYTES "65536" CACHE STRING "Largest reply of the flow router and matchmaking services")
set(VNT_REPLY_LIMIT_MESSAGING_BYTES "1048576" CACHE STRING "Largest reply of a messaging service")
set(VNT_REPLY_LIMIT_LEADERBOARD_BYTES "1048576" CACHE STRING "Largest reply of the leaderboard service")
set(VNT_REPLY_LIMIT_STORAGE_BYTES "${VNT_HTTP_BODY_LIMIT_BYTES}" CACHE STRING "Largest reply of the storage service")
set(VNT_REPLY_LIMIT_ASSETS_BYTES "1048576" CACHE STRING "Largest asset listing of the asset service")
set(VNT_REPLY_LIMIT_ADS_BYTES "262144" CACHE STRING "Largest reply of the ads service")
set(VNT_REPLY_LIMIT_ANALYTICS_BYTES "65536" CACHE STRING "Largest reply of the analytics collector")
foreach(vnt_bound IDENTITY SESSION CONFIGURATION CATALOG WALLET CODES PUSH FLOW MESSAGING LEADERBOARD STORAGE ASSETS
        ADS ANALYTICS)
  if(NOT VNT_REPLY_LIMIT_${vnt_bound}_BYTES MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "VNT_REPLY_LIMIT_${vnt_bound}_BYTES must be a positive integer")
  endif()
endforeach()

# Analytics: the working memory a dispatcher keeps between its passes for the
# messages of one pass (bytes; a full queue of 1000 short events takes about 1 MB).
# A larger pass takes more from the heap and gives it back at its end.
set(VNT_ANALYTICS_PASS_MEMORY_BYTES "2097152" CACHE STRING "Working memory an analytics dispatcher keeps between passes")
if(NOT VNT_ANALYTICS_PASS_MEMORY_BYTES MATCHES "^[0-9]+$" OR VNT_ANALYTICS_PASS_MEMORY_BYTES GREATER 1073741824)
  message(FATAL_ERROR "VNT_ANALYTICS_PASS_MEMORY_BYTES must be a number of bytes up to 1 GB")
endif()

# Analytics: the most bytes the stored log file may inflate to when it is read back;
# the rest of a larger file is read as damaged. The writer trims the file below
# this as well as under its 5 MB compressed cap (events that repeat one value
# compress far better than 27:1), while a small file that inflates to gigabytes
# (a damaged or planted one) cannot take the memory.
set(VNT_ANALYTICS_LOG_MAX_BYTES "134217728" CACHE STRING "Most bytes the stored analytics log may inflate to when read back")
# Analytics: the most bytes of the stored log file read back before it is
# inflated; the writer keeps the file under 5 MB, so a larger file is damaged (or
# planted) and is read as damaged at the bound.
set(VNT_ANALYTICS_LOG_FILE_MAX_BYTES "16777216" CACHE STRING "Most bytes of the stored analytics log file read back")
foreach(vnt_bound VNT_ANALYTICS_LOG_MAX_BYTES VNT_ANALYTICS_LOG_FILE_MAX_BYTES)
  if(NOT ${vnt_bound} MATCHES "^[1-9][0-9]*$" OR ${vnt_bound} GREATER 1073741824)
    message(FATAL_ERROR "${vnt_bound} must be a positive number of bytes up to 1 GB")
  endif()
endforeach()

# Advertising: the ad measurement service's account id (eight decimal digits) and
# publisher secret (32 lower-case hexadecimal characters); empty by default, and
# the measurement adapter of this platform ignores them.
set(VNT_ADS_MEASUREMENT_ACCOUNT_ID "" CACHE STRING "Account id of the ad measurement service")
set(VNT_ADS_MEASUREMENT_PUBLISHER_SECRET "" CACHE STRING "Publisher secret of the ad measurement service")
# The display size ads assume without a desktop when the device reports none: the
# size of the headless main window, sent with every ad request ("sw", "sh").
set(VNT_ADS_HEADLESS_DISPLAY_WIDTH "1280" CACHE STRING "Display width of headless ads when the device reports none")
set(VNT_ADS_HEADLESS_DISPLAY_HEIGHT "720" CACHE STRING "Display height of headless ads when the device reports none")
foreach(vnt_size VNT_ADS_HEADLESS_DISPLAY_WIDTH VNT_ADS_HEADLESS_DISPLAY_HEIGHT)
  if(NOT ${vnt_size} MATCHES "^[1-9][0-9]*$" OR ${vnt_size} GREATER 100000)
    message(FATAL_ERROR "${vnt_size} must be a positive number of pixels")
  endif()
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/../config/BuildSettings.h.in
               ${VNT_GENERATED_DIR}/vnt/BuildSettings.h @ONLY)
