# Deployment constants: build settings with default values, handed to the code
# through one generated header (vnt/BuildSettings.h). Later services add theirs here.
set(VNT_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)


# Cloud core: host names of the three server environments (vnt::Application
# SERVER_*), and the shared secret of signed request bodies (26 characters).
set(VNT_SERVER_HOST_PRODUCTION "cloud.velko.example" CACHE STRING "Host name of the production cloud server")
set(VNT_SERVER_HOST_STAGING "staging.cloud.velko.example" CACHE STRING "Host name of the staging cloud server")
set(VNT_SERVER_HOST_DEVELOPMENT "dev.cloud.velko.example" CACHE STRING "Host name of the development cloud server")
set(VNT_REQUEST_SIGNING_SECRET "vnt-request-signing-secret" CACHE STRING "Shared secret of signed request bodies")

configure_file(${CMAKE_CURRENT_LIST_DIR}/../config/BuildSettings.h.in
               ${VNT_GENERATED_DIR}/vnt/BuildSettings.h @ONLY)
