// The names the client and its installer go by on the machine: its single-instance mutex, its
// registry key and company folder, and the maker's web address. A second start, the tests and the
// benchmarks find the client by them, so each is spelled here once.
#pragma once

namespace tw3 {

// The client's single-instance mutex: a second start that finds it tells the first one instead.
inline constexpr char16_t kInstanceMutexName[] = u"Tavvix_TW3_HB2700LX_Mutex";
// The installer's own single-instance mutex.
inline constexpr char16_t kInstallerMutexName[] = u"ZelTestMutex";

// HKEY_CURRENT_USER\Software\<company>\<program name>\<section>, and the company's folder under
// the user's application data (where the fault log goes).
inline constexpr char16_t kRegistryCompany[] = u"Tenwick3x_HB2700LX";
inline constexpr char16_t kProfilesSection[] = u"PROFILES";

// The maker's web address behind the link button and the About box.
inline constexpr char16_t kMakerWebAddress[] = u"http://www.vornel.example/";

} // namespace tw3
