/* The test release-signing key of one build tree, made and used on the build
 * machine only:
 *   release_key_tool keygen DIR   writes DIR/release-public.b64 (the build's
 *                                 public key), DIR/release-key-id and
 *                                 DIR/release-secret.b64 (never leaves DIR)
 *   release_key_tool sign DIR     signs standard input; prints the signature
 *                                 in standard base64 */
#include <sodium.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

/* Returns 0 only when every step worked. snprintf reports the length it needed, so a result of at
   least the buffer size means a cut path, which must not be opened. */
static int write_text(const char *dir, const char *name, const char *text, mode_t mode) {
  char path[4096];
  if (snprintf(path, sizeof path, "%s/%s", dir, name) >= (int)sizeof path) return -1;
  FILE *file = fopen(path, "w");
  if (file == NULL) return -1;
  int ok = fputs(text, file) >= 0;
  /* Buffered text may reach the disk only in fclose, so its result counts as much as that of
     fputs. It stands first in the condition so that the file is closed even after a failed fputs. */
  ok = (fclose(file) == 0) && ok;
  return ok && chmod(path, mode) == 0 ? 0 : -1;
}

static int keygen(const char *dir) {
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES], secret_key[crypto_sign_SECRETKEYBYTES];
  unsigned char digest[crypto_hash_sha256_BYTES];
  /* Base64 turns the 32-byte public key into 44 characters and the 64-byte secret key into 88; 8
     bytes make 16 hex digits. Each buffer also has room for the final zero. */
  char public_text[64], secret_text[128], id_text[17];
  crypto_sign_keypair(public_key, secret_key);
  sodium_bin2base64(public_text, sizeof public_text, public_key, sizeof public_key, sodium_base64_VARIANT_ORIGINAL);
  sodium_bin2base64(secret_text, sizeof secret_text, secret_key, sizeof secret_key, sodium_base64_VARIANT_ORIGINAL);
  /* The key id: the first 8 bytes of the public key's SHA-256. */
  crypto_hash_sha256(digest, public_key, sizeof public_key);
  sodium_bin2hex(id_text, sizeof id_text, digest, 8);
  sodium_memzero(secret_key, sizeof secret_key);
  /* The secret goes first: if it cannot be written, no public key or key id is left behind without
     its secret. */
  int result = write_text(dir, "release-secret.b64", secret_text, 0600);
  /* Wiped before the result is looked at, so the failure path clears it too. */
  sodium_memzero(secret_text, sizeof secret_text);
  if (result != 0) return 1;
  return write_text(dir, "release-public.b64", public_text, 0644) == 0 &&
                 write_text(dir, "release-key-id", id_text, 0644) == 0
             ? 0
             : 1;
}

static int sign(const char *dir) {
  char path[4096], secret_text[128] = {0};
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES], signature[crypto_sign_BYTES];
  /* Static because one megabyte is a lot to ask of the stack. */
  static unsigned char message[1 << 20];
  size_t secret_length = 0, message_length;
  if (snprintf(path, sizeof path, "%s/release-secret.b64", dir) >= (int)sizeof path) return 1;
  FILE *file = fopen(path, "r");
  if (file == NULL) return 1;
  size_t text_length = fread(secret_text, 1, sizeof secret_text - 1, file);
  fclose(file);
  /* Newlines in the file are skipped. With NULL for the end pointer, libsodium fails on any other
     trailing text, and the length test refuses a key that decodes well but is too short. */
  if (sodium_base642bin(secret_key, sizeof secret_key, secret_text, text_length, "\n", &secret_length, NULL,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      secret_length != sizeof secret_key) {
    return 1;
  }
  message_length = fread(message, 1, sizeof message, stdin);
  /* End of file is noticed only when a read runs into it. Input that fills all 1,048,576 bytes is
     therefore refused, as is a read error, so a partial message is not signed. Empty input is
     signed as an empty message. */
  if (!feof(stdin)) return 1;
  crypto_sign_detached(signature, NULL, message, message_length, secret_key);
  sodium_memzero(secret_key, sizeof secret_key);
  char signature_text[128];
  sodium_bin2base64(signature_text, sizeof signature_text, signature, sizeof signature, sodium_base64_VARIANT_ORIGINAL);
  return puts(signature_text) >= 0 ? 0 : 1;
}

int main(int argc, char **argv) {
  /* sodium_init returns 1 when the library is already set up, so only a negative result is a
     failure. Exit code 2 means no operation was started; 1 means one failed. */
  if (sodium_init() < 0 || argc != 3) return 2;
  if (strcmp(argv[1], "keygen") == 0) return keygen(argv[2]);
  if (strcmp(argv[1], "sign") == 0) return sign(argv[2]);
  return 2;
}
