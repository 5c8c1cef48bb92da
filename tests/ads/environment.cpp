// The identity tests' environment: one application data folder and graph API.

#include "support/IdentityFixture.h"

VNT_IDENTITY_TEST_ENVIRONMENT();
