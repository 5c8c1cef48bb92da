// One application data folder for the whole program.

#include "io/AppDataFolder.h"

VNT_TEST_APPDATA_FOLDER();
