/*
 * Defines the public key's text, picked by the preprocessor: the configured macro when the
 * deployment supplies a key, else the PEM block written out below.
 */
#include "deployment/cell_signature_key.h"

#include "tamsor/deployment_config.h"

namespace tamsor {

#if RIGWRIGHT_HAS_CELL_SIGNATURE_PUBLIC_KEY
const char cellSignaturePublicKey[] = RIGWRIGHT_CELL_SIGNATURE_PUBLIC_KEY;
#else
// The adjacent literals join into one string without separators, so each piece carries its own
// "\n"; PEM readers depend on those line breaks.
const char cellSignaturePublicKey[] = "-----BEGIN PUBLIC KEY-----\n"
                                      "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAu71zrSRd6Ga8L0m8TFyr\n"
                                      "S8SjAO/Is0qyNpTi1iR51sGvKe7mkPPwocdUnhDjZg650TV3cPD8G0ByyKYVm5wp\n"
                                      "Jxv0XTHsSeT1uxg6tta8KFP3JQyMFTxgwb3dhIQYK7GMjiQAfHbkX9A4ZAXhcrSP\n"
                                      "KqjbAe1NryskiM5RERwA0tvpXhYWy0I2bTfFqsx11Gch7HP8Eg7v/1hggza4aaRm\n"
                                      "7fuJjbOhnFtmWR2kBtKpMbqcrO1oia/BUKukwfnjZ5L6UvCCTWTsaRSFY8QTfMka\n"
                                      "tJQSn7Be2ttcGK4CRzLUUK96heUBbj/wzv07Aau4Nj/d4W9y3Lo2DAF20EOOI9WX\n"
                                      "rQIDAQAB\n"
                                      "-----END PUBLIC KEY-----\n";
#endif

} // namespace tamsor
