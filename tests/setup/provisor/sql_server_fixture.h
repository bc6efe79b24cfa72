// A private SQL Server for the set-up tests: a registry naming a catalog folder with its
// master catalog, the server's data root, the management server's folder with its
// database.props, the services folder and a unixODBC configuration ($ODBCSYSINI) private to
// the test program;
// and a work folder holding the osql and bcp stand-ins and the installer's kit made from
// schema/. Owned by one test; it changes $TAV_REGISTRY and $ODBCSYSINI while it lives.
#pragma once

#include <string>

#include "tests/fakes/temp_dir.h"

namespace tavtest {

class SqlServerFixture {
 public:
  // extraRegistry: more registry text; withKit: write the installer's kit into the work folder.
  explicit SqlServerFixture(const std::string& extraRegistry = "", bool withKit = true);
  ~SqlServerFixture();

  std::string Catalogs() const { return m_dir.File("catalogs"); }
  std::string Work() const { return m_dir.File("work"); }
  std::string DataRoot() const { return m_dir.File("mssql"); }
  std::string Manager() const { return m_dir.File("manager"); }
  std::string Log() const { return m_dir.File("setup.log"); }
  std::string Services() const { return m_dir.File("services"); }
  const TempDir& Dir() const { return m_dir; }
  bool HasCatalog(const std::string& name) const;

 private:
  TempDir m_dir;
  TempRegistry* m_pRegistry = nullptr;
  std::string m_sOldOdbc;
  bool m_bHadOdbc = false;
};

}  // namespace tavtest
