// Severity of a policy violation. Its names ("Error", "Warning", "Info")
// are the enumerators as written, in their fixed order.
#pragma once

#include <cstdint>
#include <iterator>
#include <span>

namespace mq {

#define MQ_SEVERITY_ROWS(ROW) ROW(Error) ROW(Warning) ROW(Info)
#define MQ_SEVERITY_ENUMERATOR_(name) name,
#define MQ_SEVERITY_NAME_(name) #name,
enum class Severity : uint8_t { MQ_SEVERITY_ROWS(MQ_SEVERITY_ENUMERATOR_) };
inline constexpr const char* kSeverityNames[] = {MQ_SEVERITY_ROWS(MQ_SEVERITY_NAME_)};
inline constexpr int kSeverityCount = static_cast<int>(std::size(kSeverityNames));
constexpr std::span<const char* const> python_enum_names(Severity) { return kSeverityNames; }

}  // namespace mq
