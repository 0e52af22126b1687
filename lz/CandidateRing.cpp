/*
 * A definition of the slot array, with zeros in every slot.
 */
#include "lz/CandidateRing.h"

CandidateRing::Slot CandidateRing::slots[CandidateRing::SlotCount] = {};
