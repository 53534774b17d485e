// The snapshot tests' world, built into this program too: the transfer
// manager is one per process, so the runs over real transfers live in a
// program of their own.
#include "snapshots/CSnapshotWorld.cpp"
