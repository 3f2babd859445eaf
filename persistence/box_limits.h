#ifndef VORREL_PERSISTENCE_BOX_LIMITS_H
#define VORREL_PERSISTENCE_BOX_LIMITS_H

// Largest side of the box of a level file, per dimension; the level file reader refuses
// larger ones.
constexpr int maxSide2d = 16000;
constexpr int maxSide3d = 500;

#endif
