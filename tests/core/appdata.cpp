// One application data folder for the whole program.

#include "support/TempFolder.h"

VNT_TEST_APPDATA_FOLDER();
