// Names of the node-map error codes.
#include "nodemap/errors.h"

namespace nodemap {

// Returns each code's enumerator spelled as text, for messages and logs. The switch has no default
// case, so any value that matches none of the listed enumerators leaves the switch and reaches the
// fallback below.
const char *codeName(Code code) {
    switch (code) {
    case Code::Ok: return "Ok";
    case Code::XmlSyntax: return "XmlSyntax";
    case Code::BadDescription: return "BadDescription";
    case Code::UnsupportedSchema: return "UnsupportedSchema";
    case Code::UnknownReference: return "UnknownReference";
    case Code::TooLarge: return "TooLarge";
    case Code::Zip: return "Zip";
    case Code::BadUrl: return "BadUrl";
    case Code::NotFound: return "NotFound";
    case Code::WrongType: return "WrongType";
    case Code::NotReadable: return "NotReadable";
    case Code::NotWritable: return "NotWritable";
    case Code::NotImplemented: return "NotImplemented";
    case Code::NotAvailable: return "NotAvailable";
    case Code::OutOfRange: return "OutOfRange";
    case Code::WrongIncrement: return "WrongIncrement";
    case Code::InvalidValue: return "InvalidValue";
    case Code::FormulaSyntax: return "FormulaSyntax";
    case Code::Evaluation: return "Evaluation";
    case Code::Cycle: return "Cycle";
    case Code::NotConnected: return "NotConnected";
    case Code::PortIo: return "PortIo";
    case Code::VerifyFailed: return "VerifyFailed";
    case Code::Timeout: return "Timeout";
    case Code::FileAccess: return "FileAccess";
    }
    // Reached only by a Code value outside the enumerators named above, such as an integer cast to
    // Code. Every result is a string literal, so callers never free it.
    return "Unknown";
}

}  // namespace nodemap
