// The fuzz targets' in-memory serial port (see fake_platform.cpp).
#pragma once

constexpr int kFakeQueueSize = 1 << 16;

// Appends bytes to the input queue as if the sensor had sent them; how many fitted.
int FakePortFeed(const unsigned char* bytes, int n);
int FakePortQueued();
const unsigned char* FakePortQueue();
void FakePortReset();
