// Counts heap allocations through a replaced global operator new (allocation_counter.cpp): linked into
// a program of its own, never into the shared test programs.
#pragma once

namespace quorvelin::testing {

void startCountingAllocations();  // resets the count
long stopCountingAllocations();   // the allocations since the start

}  // namespace quorvelin::testing
