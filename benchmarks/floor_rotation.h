/* Orvane's rotation for C: the quaternion x, y, z, w of the three angles in
 * degrees, to the bit as Orvane's reader computes it. */
#ifndef ORVANE_FLOOR_ROTATION_H
#define ORVANE_FLOOR_ROTATION_H

#ifdef __cplusplus
extern "C" {
#endif

void floor_rotation(float ax, float ay, float az, float out[4]);

#ifdef __cplusplus
}
#endif

#endif
