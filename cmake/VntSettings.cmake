# Deployment constants: build settings with default values, handed to the code
# through one generated header (vnt/BuildSettings.h). Later services add theirs here.
set(VNT_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)


configure_file(${CMAKE_CURRENT_LIST_DIR}/../config/BuildSettings.h.in
               ${VNT_GENERATED_DIR}/vnt/BuildSettings.h @ONLY)
