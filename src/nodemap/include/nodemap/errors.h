// Error codes of the node-map engine; every Error's text names the node or file it concerns.
#pragma once

#include "shared/result.h"

namespace nodemap {

using shared::Error;
using shared::Result;
using shared::Status;

enum class Code : int {
    Ok = 0,
    XmlSyntax,          // the description file is not well-formed XML
    BadDescription,     // well-formed, but not a usable description (bad number, missing element, duplicate name)
    UnsupportedSchema,  // schema version this engine does not read
    UnknownReference,   // a node names a node that does not exist
    TooLarge,           // a file, register or nesting beyond the engine's limits
    Zip,                // a zipped description that cannot be opened or inflated
    BadUrl,             // a description-file URL that cannot be read
    NotFound,           // no node of that name
    WrongType,          // the node has no such interface or value
    NotReadable,        // access mode forbids reading
    NotWritable,        // access mode forbids writing
    NotImplemented,     // the node is not implemented on this device
    NotAvailable,       // the node is not available now
    OutOfRange,         // below the minimum or above the maximum
    WrongIncrement,     // not a multiple of the increment above the minimum
    InvalidValue,       // no enumeration entry of that value or name, text that is no number
    FormulaSyntax,      // a formula that does not parse
    Evaluation,         // a formula that cannot be evaluated (division by zero, not a number)
    Cycle,              // evaluation came back to a node being evaluated
    NotConnected,       // the port node has no port connected
    PortIo,             // the port refused a read or write
    VerifyFailed,       // the value read back differs from the one written
    Timeout,            // a device operation did not finish in time
    FileAccess,         // the device refused a file operation
};

/// A short name of the code, for messages and test output.
const char *codeName(Code code);

}  // namespace nodemap
