// The data view test boxes "jdatatest" and "fcb" (registered in "box" together, once).
#pragma once

void jdatatest_initclass();
