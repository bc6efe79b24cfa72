// Statements that act on the server's catalogs rather than inside one, run on the master
// catalog as the set-up sends them: "create database NAME", "drop database NAME",
// "sp_detach_db NAME" (the catalog file leaves the catalog folder for Data/NAME.mdf under
// the server's data root, with an empty NAME_log.ldf), "sp_attach_db NAME, MDF, LDF" (the
// .mdf file becomes the catalog again) and the older set-up's existence test
// "IF NOT EXISTS (SELECT NAME FROM Master.dbo.Sysdatabases WHERE NAME=N'X') CREATE DATABASE[X]".
// The data root is registry HKLM\SOFTWARE\Microsoft\MSSQLServer\Setup SQLDataRoot, else
// SQLPath. Names are plain identifiers only. Any thread; callers must not work on the same
// catalog meanwhile.
#pragma once

#include <string>

#include "platform/database/error.h"

namespace platform::database {

// True when the catalog name is the server's master catalog.
bool IsMasterCatalog(const std::string& catalog);

// *pHandled tells whether the statement was one of the above; when it was, the result says
// whether it succeeded (*pError set when not).
bool RunServerStatement(const std::string& sql, const std::string& folder, bool* pHandled, Error* pError);

}  // namespace platform::database
