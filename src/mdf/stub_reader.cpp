// Temporary bodies so that the public surface links; replaced by the reading code.
#include "mdf/mdfreader.h"

namespace mdf {

// Both classes have no members, and they are defined before the constructors and destructors below
// so that those see complete types.
class FileInput {};
class HeaderBlock : public IHeader {};

MdfFile::MdfFile() = default;
MdfFile::~MdfFile() = default;
IHeader* MdfFile::Header() const { return nullptr; }

// The stream pointer is taken unnamed and released again on return.
MdfReader::MdfReader(std::shared_ptr<std::streambuf>) {}
MdfReader::~MdfReader() = default;
IHeader* MdfReader::GetHeader() const { return nullptr; }
// Reading fails without touching the arguments, so a caller that checks the result goes no
// further.
bool MdfReader::ReadEverythingButData() { return false; }
bool MdfReader::ReadData(IDataGroup&) { return false; }

void CreateChannelObserverForDataGroup(const IDataGroup&, ChannelObserverList&) {}

// The value is zeroed before false is returned, so a caller that ignores the result sees 0 instead
// of an uninitialized variable.
template <> bool IChannelObserver::GetEngValue<uint8_t>(uint64_t, uint8_t& v, uint64_t) const { v = 0; return false; }
template <> bool IChannelObserver::GetEngValue<uint16_t>(uint64_t, uint16_t& v, uint64_t) const { v = 0; return false; }
template <> bool IChannelObserver::GetEngValue<uint32_t>(uint64_t, uint32_t& v, uint64_t) const { v = 0; return false; }
template <> bool IChannelObserver::GetEngValue<uint64_t>(uint64_t, uint64_t& v, uint64_t) const { v = 0; return false; }
template <> bool IChannelObserver::GetEngValue<int64_t>(uint64_t, int64_t& v, uint64_t) const { v = 0; return false; }
template <> bool IChannelObserver::GetEngValue<double>(uint64_t, double& v, uint64_t) const { v = 0; return false; }
// Clearing drops bytes left from an earlier call with the same vector.
template <> bool IChannelObserver::GetEngValue<std::vector<uint8_t>>(uint64_t, std::vector<uint8_t>& v, uint64_t) const { v.clear(); return false; }

template <> std::string ETag::Value<std::string>() const { return value_; }
// The answer is 0 whatever text value_ holds.
template <> uint32_t ETag::Value<uint32_t>() const { return 0; }

}  // namespace mdf
