// Generated table; see the generator beside this file.
