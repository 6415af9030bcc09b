#pragma once
#include <string>
#include <vector>

#include "replies/record_file.h"

// Moving the records of one file of a directory onto the end of another, in one step that a
// kill at any moment cannot split: afterwards every record is in exactly one of the two.
//
// The combined file is first written in full under the staging name "<target>~<source>";
// removing the source is the moment of the move; the staging file then replaces the target.
// A staging file found later (settleRecordMoves) is finished when its source is gone and
// dropped when the source is still there. The hidden temporary of a staging file that was
// never completed is left to the sweep at the start of a run that is alone.

// Moves source's records (in order `from`) after target's own (in order `to`), the end mark
// and what follows it kept from the source; the target is created when missing. Names are
// of files in `directory`. False, with errno set and both files as they were, on failure.
bool moveRecords(const std::string& directory, const std::string& source, ByteOrder from,
                 const std::string& target, ByteOrder to);

// Finishes or undoes the moves a killed run left onto any of the given targets. False, with
// errno set, when one could not be settled.
bool settleRecordMoves(const std::string& directory, const std::vector<std::string>& targets);
