#pragma once

// What the other windows call of the meter link.

// Stops frame acceptance and restarts the wait for a quiet line.
void startFrameSync();
