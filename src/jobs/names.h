#ifndef MC_JOBS_NAMES_H_
#define MC_JOBS_NAMES_H_

// The names that the job layer's advice spells out in command lines ("Use
// 'qln mc spark-job-status 7' ..."): the commands themselves take their
// names from here too, so that the advice never names a command that is
// not there.
namespace mc::jobs {

inline constexpr char kNamespace[] = "mc";
inline constexpr char kStatusCommandName[] = "spark-job-status";
inline constexpr char kLogsCommandName[] = "spark-logs";

}  // namespace mc::jobs

#endif  // MC_JOBS_NAMES_H_
