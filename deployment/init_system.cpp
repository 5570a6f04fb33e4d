// The service's registration with the init system in charge, through the
// table of service managers.
#include "deployment/init_system.h"

#include <string>

#include "deployment/service_manager.h"
#include "util/clock.h"
#include "util/log.h"

// Walks the table in order and stops at the first row that is not absent. That row's system is
// used only when it is in charge; any other answer ends the search with kNone, and later rows are
// never asked.
InitSystem DetectInitSystem() {
  const MachineFacts facts = ReadMachineFacts();
  InitSystem found = InitSystem::kNone;
  for (const ServiceManager* row : ServiceManagers()) {
    const Detection detection = row->detect(facts);
    if (detection == Detection::kAbsent) continue;
    if (detection == Detection::kInCharge) found = row->system;
    break;
  }
  Log("Init system: %s", InitSystemName(found));
  return found;
}

bool RegisterService(InitSystem system, const InstallationLayout& layout) {
  const ServiceManager* row = ServiceManagerFor(system);
  // Without a row for `system`, for instance kNone, nothing is written and false is returned.
  if (row) return row->registerService(layout);
  Log("Error: no init system to register the service with");
  return false;
}

bool RegisterService(InitSystem system, InstallationRecord& info) {
  return RegisterService(system, RecordLayout(info));
}

bool RegisteredServiceRunning(InitSystem system, const InstallationLayout& layout) {
  const ServiceManager* row = ServiceManagerFor(system);
  return row && row->isRunning(layout);
}

bool RegisteredServiceRunning(InitSystem system) {
  return RegisteredServiceRunning(system, kStandardLayout);
}

bool StartRegisteredService(InitSystem system, const InstallationLayout& layout,
                            unsigned settleMs) {
  // A zero settle time means the 10000 ms default.
  if (settleMs == 0) settleMs = 10000;
  const ServiceManager* row = ServiceManagerFor(system);
  if (!row || !row->start(layout)) return false;
  const unsigned kPollMs = 100;
  // Checks once before the first sleep and once after the last one. With 10000 ms that is 101
  // checks and 100 sleeps of 100 ms, and it returns at the first check that finds the service
  // running.
  for (unsigned waited = 0;; waited += kPollMs) {
    if (row->isRunning(layout)) {
      Log("The service runs (%s)", InitSystemName(system));
      return true;
    }
    if (waited >= settleMs) break;
    SleepMs(kPollMs);
  }
  Log("Error: %s does not report the service as running after %u ms", InitSystemName(system),
      settleMs);
  return false;
}

bool StartRegisteredService(InitSystem system, InstallationRecord& info, unsigned settleMs) {
  return StartRegisteredService(system, RecordLayout(info), settleMs);
}

bool AnyServiceRegistration(const InstallationLayout& layout) {
  for (const ServiceManager* row : ServiceManagers())
    if (PathPresent(row->registrationFile(layout))) return true;
  return false;
}

bool AnyServiceRegistration() { return AnyServiceRegistration(kStandardLayout); }

bool RemoveServiceRegistrations(const InstallationLayout& layout) {
  const MachineFacts facts = ReadMachineFacts();
  // Every row's removal runs, whatever the others did. Success is judged afterwards from the
  // registration files and SysV run-level links still present, not from the rows' own results.
  for (const ServiceManager* row : ServiceManagers()) row->remove(layout, facts);
  return !AnyServiceRegistration(layout) && SysvRunLevelLinks(layout).empty();
}

bool RemoveServiceRegistrations() { return RemoveServiceRegistrations(kStandardLayout); }

bool InstallationPresent(const InstallationLayout& layout) {
  // A settings file alone does not count as an installation.
  return AnyServiceRegistration(layout) || PathPresent(layout.programPath);
}

bool InstallationPresent() { return InstallationPresent(kStandardLayout); }

bool ExistPreviousVersion() { return InstallationPresent(kStandardLayout); }
