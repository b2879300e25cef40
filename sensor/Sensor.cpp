/*
 * Sizes the three text buffers once and gives hand tracking do-nothing defaults for back ends
 * without hands.
 */
#include "Sensor.h"

Sensor::Sensor()
    : imageBuffer(tov::kImageTextLength, '\0'),
      depthBuffer(tov::kSixteenBitTextLength, '\0'),
      labelBuffer(tov::kSixteenBitTextLength, '\0') {}

Sensor::~Sensor() = default;

void Sensor::StopTrackingPoint(int) {}

void Sensor::SetHandRaise(bool) {}
