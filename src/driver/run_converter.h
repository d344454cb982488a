// The run: obtain the file name, convert the file, say so.
#pragma once

/// Takes the file name from the first command-line item or, when there is none, from a
/// line typed at the prompt, without the quotes that a name copied or dropped there comes
/// in; converts the file when it exists or says that it cannot be found. Sets
/// `without_arguments` when there is no item, before anything else that can fail. Raises
/// the run errors of the console (EInOutError) and of the conversion.
void RunConverter(bool& without_arguments);
