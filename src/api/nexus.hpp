#pragma once

namespace tvx { struct Nexus {}; }
