#pragma once

// Registers GDAL's drivers the first time it is called, from any thread;
// every later call returns at once. Call it before any GDAL use.
void registerGdalDriversOnce();
