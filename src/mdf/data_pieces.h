// Follows a data link (DT / SD, DZ, DL chain, HL) to the ordered list of leaf blocks whose payloads,
// joined, form one data stream. Every link is checked against the file and every chain against loops.
#pragma once

#include <string>
#include <vector>

#include "mdf/file_input.h"
#include "mdf/tree.h"

namespace mdf {

// leafKind is "DT" for the records of a data group, "SD" for signal data. A link of 0 gives no pieces.
// With staleLengths (an unfinalized file whose last DT length was never written) a DT whose length
// field does not fit is taken as running to the end of the file; the caller bounds it afterwards.
bool collectDataPieces(FileInput& input, uint64_t link, const char* leafKind, std::vector<DataPiece>& pieces,
                       std::string& error, bool staleLengths = false);

// The sum of the pieces' payload lengths, saturating.
uint64_t payloadTotal(const std::vector<DataPiece>& pieces);

}  // namespace mdf
