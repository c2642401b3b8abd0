// Puts a test CA (DER file) into the Wine prefix's LocalMachine Root store,
// so that WinHTTP trusts the release fixture's certificate. Test prefixes only.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <vector>

// Reads the one file named on the command line and adds it to the machine's Root store, returning
// 2 for a wrong argument count, 1 for a failure and 0 once it is added.
int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "install_test_ca: cannot open the certificate\n");
    return 1;
  }
  std::vector<BYTE> der(16384);
  DWORD length = 0;
  const BOOL read = ReadFile(file, der.data(), static_cast<DWORD>(der.size()), &length, nullptr);
  CloseHandle(file);
  // A completely filled buffer may mean a longer file, so 16,384 bytes or more is refused rather
  // than added cut short.
  if (!read || length == 0 || length == der.size()) return 1;
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (store == nullptr) {
    std::fprintf(stderr, "install_test_ca: cannot open the Root store (%lu)\n", GetLastError());
    return 1;
  }
  // Replacing an existing entry lets the program be run repeatedly on one prefix.
  const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), length,
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  if (!added) std::fprintf(stderr, "install_test_ca: cannot add the certificate (%lu)\n", GetLastError());
  CertCloseStore(store, 0);
  return added ? 0 : 1;
}
