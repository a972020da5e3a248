/*
 * Tests the reading of the airport reference list and its names into the globals g_airports and
 * g_airportNames, lookup by code, the add-on scan's view of that data, display names, and the
 * choice of the nearest airport within 5 nm. The nearest-airport tests cover a neighbouring
 * airport whose stand lies closer to the user. Each test writes its input under the AirportsTest
 * fixture's work folder, or sets the globals directly, then calls the readers. gf_readAirports
 * reads once per process; an error leaves the list empty, and a later call reads again.
 */
#include "airports/parking/airport_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "airports/airport_world.h"
#include "airports/parking/apf_locate.h"
#include "core/geodesy.h"
#include "core/user_error.h"
#include "exact_distance.h"

using namespace clv::test;
using clv::Airport;

namespace {

// Wraps the given elements in the <airports> root the reader looks for.
std::string airportsXml(const std::string& elements) {
    return "<?xml version=\"1.0\"?>\n<airports>\n" + elements + "</airports>\n";
}

class AirportDataTest : public AirportsTest {
protected:
    // input/airports_msfs.xml is the path gf_readAirports reads, as its log line shows.
    void writeAirports(const std::string& elements) const {
        work.write("input/airports_msfs.xml", airportsXml(elements));
    }
    // The text of the error gf_readAirports throws; "" when it throws none.
    std::string readError() {
        try {
            gf_readAirports();
        } catch (const clv::UserErrorException& e) {
            return e.what();
        }
        return {};
    }
};

TEST_F(AirportDataTest, ReadsSortsByteWiseAndKeepsEveryField) {
    // The runway element must be skipped; KAT has an empty iata, and K1G4 has no iata attribute at
    // all.
    writeAirports(
        "  <airport code=\"KATL\" lat=\"33.6367\" lon=\"-84.428101\" alt=\"1026\" iata=\"ATL\" />\n"
        "  <runway code=\"XXXX\" />\n"
        "  <airport code=\"K1G4\" lat=\"35.8\" lon=\"-114.0\" alt=\"5000\" />\n"
        "  <airport code=\"LSZH\" lat=\"47.458056\" lon=\"8.548056\" alt=\"1416\" iata=\"ZRH\" />\n"
        "  <airport code=\"KAT\" lat=\"1\" lon=\"2\" alt=\"3\" iata=\"\" />\n");
    ASSERT_TRUE(gf_readAirports());
    std::vector<std::string> codes;
    for (const Airport& a : g_airports) codes.push_back(a.code);
    // Digits before letters, a shorter code before a longer one with its beginning.
    EXPECT_EQ(codes, (std::vector<std::string>{"K1G4", "KAT", "KATL", "LSZH"}));
    // The list is stored without spare capacity.
    EXPECT_EQ(g_airports.capacity(), g_airports.size());
    const auto zurich = gf_findAirport("LSZH");
    ASSERT_TRUE(zurich);
    EXPECT_EQ(zurich->iata, "ZRH");
    EXPECT_DOUBLE_EQ(zurich->lat, 47.458056);
    EXPECT_DOUBLE_EQ(zurich->lon, 8.548056);
    EXPECT_DOUBLE_EQ(zurich->alt, 1416.0);
    EXPECT_EQ(gf_findAirport("K1G4")->iata, "");
    // Lookup is by exact code: no case folding and no prefix match.
    EXPECT_FALSE(gf_findAirport("lszh"));
    EXPECT_FALSE(gf_findAirport("LSZ"));
    // The count is 4: the runway element is not counted.
    EXPECT_TRUE(logHas("4 airports read from \"input/airports_msfs.xml\""));
}

TEST_F(AirportDataTest, ReadsOncePerProcessEvenWhenTheFileChanges) {
    writeAirports("  <airport code=\"LSZH\" lat=\"47.45\" lon=\"8.54\" alt=\"1416\" iata=\"ZRH\" />\n");
    ASSERT_TRUE(gf_readAirports());
    // The changed file must not be read: LSZH stays and LSGG never appears.
    writeAirports("  <airport code=\"LSGG\" lat=\"46.23\" lon=\"6.10\" alt=\"1411\" iata=\"GVA\" />\n");
    EXPECT_TRUE(gf_readAirports());
    EXPECT_TRUE(gf_findAirport("LSZH"));
    EXPECT_FALSE(gf_findAirport("LSGG"));
}

// An empty list answers false on every call, not only the first.
TEST_F(AirportDataTest, AnEmptyListIsReadButAnswersFalse) {
    writeAirports("");
    EXPECT_FALSE(gf_readAirports());
    EXPECT_FALSE(gf_readAirports());
}

TEST_F(AirportDataTest, BadFilesStopTheReadWithErrorAndReadAgainLater) {
    struct Case {
        const char* name;
        std::string file;  // "" for no file at all
        std::string error;
        bool folder = false;  // a folder in the file's place, holding `file`
    };
    const std::string good = "  <airport code=\"LSZH\" lat=\"47.45\" lon=\"8.54\" alt=\"1416\" iata=\"ZRH\" />\n";
    // Each expected text is only a prefix of the error, so the parser's own description after "not
    // loaded " may vary.
    const Case cases[] = {
        {"bad latitude", airportsXml(good + "  <airport code=\"EDDF\" lat=\"abc\" lon=\"8.5\" alt=\"364\" />\n"),
         "88: invalid stod argument"},
        {"number with a tail", airportsXml("  <airport code=\"EDDF\" lat=\"50.03x\" lon=\"8.5\" alt=\"364\" />\n"),
         "88: invalid stod argument"},
        {"missing altitude", airportsXml("  <airport code=\"EDDF\" lat=\"50.0\" lon=\"8.5\" />\n"),
         "88: invalid stod argument"},
        {"empty longitude", airportsXml("  <airport code=\"EDDF\" lat=\"50.0\" lon=\"\" alt=\"1\" />\n"),
         "88: invalid stod argument"},
        {"out of range", airportsXml("  <airport code=\"EDDF\" lat=\"1e999\" lon=\"8.5\" alt=\"1\" />\n"),
         "88: stod argument out of range"},
        {"no airports element", "<?xml version=\"1.0\"?>\n<places />\n", "88: input/airports_msfs.xml not found"},
        {"no file", "", "88: input/airports_msfs.xml not loaded File was not found"},
        {"broken xml", "<airports><airport", "88: input/airports_msfs.xml not loaded "},
        {"a folder in its place", airportsXml(good), "88: input/airports_msfs.xml not loaded: it is a folder, not a file",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file, or the folder that took its place in the case before.
        std::filesystem::remove_all(work / "input/airports_msfs.xml");
        if (c.folder) {
            // The folder case puts a folder where the file belongs, holding a valid file, so the
            // error comes from the folder and not from its content.
            work.write("input/airports_msfs.xml/airports_msfs.xml", c.file);
        } else if (!c.file.empty()) {
            work.write("input/airports_msfs.xml", c.file);
        }
        const std::string error = readError();
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
        // Nothing half-read stands for the world's airports.
        EXPECT_TRUE(g_airports.empty());
    }
    std::filesystem::remove_all(work / "input/airports_msfs.xml");
    // After all the failures a good file reads, so no failed read counted as the process's one
    // read.
    writeAirports(good);
    EXPECT_TRUE(gf_readAirports());
    EXPECT_TRUE(gf_findAirport("LSZH"));
}

// The whole text is one decimal number, in any of the forms a decimal number is
// written in: a sign either way, an exponent in either case and of either sign.
TEST_F(AirportDataTest, NumbersTakeSignsAndExponents) {
    // The forms must read as -7.0786e1 = -70.786, 4.7458E+1 = 47.458, 854.8e-2 = 8.548, 1.416e3 =
    // 1416 and +1555 = 1555.
    writeAirports(
        "  <airport code=\"SCEL\" lat=\"-33.393\" lon=\"-7.0786e1\" alt=\"+1555\" />\n"
        "  <airport code=\"LSZH\" lat=\"4.7458E+1\" lon=\"854.8e-2\" alt=\"1.416e3\" />\n"
        "  <airport code=\"EHAM\" lat=\"52.308\" lon=\"4.764\" alt=\"-11\" />\n");
    ASSERT_TRUE(gf_readAirports());
    const auto santiago = gf_findAirport("SCEL");
    const auto zurich = gf_findAirport("LSZH");
    const auto schiphol = gf_findAirport("EHAM");
    ASSERT_TRUE(santiago && zurich && schiphol);
    EXPECT_DOUBLE_EQ(santiago->lat, -33.393);
    EXPECT_DOUBLE_EQ(santiago->lon, -70.786);
    EXPECT_DOUBLE_EQ(santiago->alt, 1555.0);
    EXPECT_DOUBLE_EQ(zurich->lat, 47.458);
    EXPECT_DOUBLE_EQ(zurich->lon, 8.548);
    EXPECT_DOUBLE_EQ(zurich->alt, 1416.0);
    EXPECT_DOUBLE_EQ(schiphol->alt, -11.0);
}

TEST_F(AirportDataTest, NamesKeepTheFirstNameOfACodeAndAMissingFileIsNoError) {
    // A missing names file answers false, logs a count of 0 and throws nothing.
    EXPECT_FALSE(gf_readAirportNames());
    EXPECT_TRUE(logHas("0 airport names read from \"input/airports_msfs_names.xml\""));
    work.write("input/airports_msfs_names.xml",
               "<?xml version=\"1.0\"?>\n<AirportNames>\n"
               "  <airport ICAO=\"LSZH\" name=\"Zurich\" />\n"
               "  <airport ICAO=\"LSZH\" name=\"Kloten\" />\n"
               "  <airport ICAO=\"LSGG\" />\n"
               "</AirportNames>\n");
    EXPECT_TRUE(gf_readAirportNames());
    // Three elements give two entries: the second LSZH is dropped, and LSGG without a name
    // attribute maps to "".
    EXPECT_EQ(g_airportNames.size(), 2u);
    EXPECT_EQ(g_airportNames["LSZH"], "Zurich");
    EXPECT_EQ(g_airportNames["LSGG"], "");
    EXPECT_TRUE(logHas("2 airport names read from \"input/airports_msfs_names.xml\""));
}

TEST_F(AirportDataTest, TheAddonScansViewOfTheReferenceData) {
    // The globals are set directly, so the reference view answers from whatever g_airports and
    // g_airportNames hold.
    g_airports = {Airport{"EDDF", "FRA", 50.03, 8.57, 364}, Airport{"EDDM", "MUC", 48.35, 11.78, 1487},
                  Airport{"EDDN", "NUE", 49.49, 11.08, 1046}};
    g_airportNames = {{"EDDM", "Munich"}};
    const clv::AddonReference reference = gf_airportReference();
    EXPECT_EQ(reference.airportName("EDDM"), "Munich");
    EXPECT_EQ(reference.airportName("EDDF"), "");
    EXPECT_EQ(reference.altitudeFt("EDDN"), 1046.0);
    // altitudeFt answers with an optional, so an unknown code gives none rather than 0.
    EXPECT_FALSE(reference.altitudeFt("XXXX"));
    // The first in list order that passes.
    EXPECT_EQ(reference.firstCode([](std::string_view code) { return code.starts_with("EDD") && code != "EDDF"; }),
              "EDDM");
    EXPECT_FALSE(reference.firstCode([](std::string_view) { return false; }));
}

TEST_F(AirportDataTest, DisplayNames) {
    // The iata code follows in parentheses only when it is non-empty; an empty ICAO code shows as
    // "?".
    EXPECT_EQ(gf_airportDisplayName(Airport{"EDDF", "FRA", 0, 0, 0}), "EDDF (FRA)");
    EXPECT_EQ(gf_airportDisplayName(Airport{"EDDF", "", 0, 0, 0}), "EDDF");
    EXPECT_EQ(gf_airportDisplayName(Airport{"", "", 0, 0, 0}), "?");
    EXPECT_EQ(gf_airportDisplayName(Airport{"", "FRA", 0, 0, 0}), "? (FRA)");
}

// Positions due north of the user, whose distances are whole arc minutes.
clv::LatLon northOf(clv::LatLon from, double nm) { return {from.lat + nm / 60.0, from.lon}; }

// The user stands at 47 N 8 E, and addAirport puts each airport due north at the given distance.
class NearestAirportTest : public AirportsTest {
protected:
    const clv::LatLon user{47.0, 8.0};
    void addAirport(const std::string& code, double nm) {
        const clv::LatLon at = northOf(user, nm);
        g_airports.push_back(Airport{code, "", at.lat, at.lon, 0.0});
    }
};

TEST_F(NearestAirportTest, FiveNauticalMilesCountAndABitMoreDoesNot) {
    // 5 nm as closely as the arithmetic allows: the last latitude not beyond it.
    clv::LatLon edge = northOf(user, 5.0);
    while (gf_distanceNm(user, edge) > 5.0) edge.lat = std::nextafter(edge.lat, user.lat);
    ASSERT_NEAR(gf_distanceNm(user, edge), 5.0, 1e-12);
    g_airports.push_back(Airport{"AAAA", "", edge.lat, edge.lon, 0.0});
    EXPECT_EQ(gf_nearestAirport(user)->code, "AAAA");
    g_airports.clear();
    addAirport("AAAA", 5.01);
    EXPECT_FALSE(gf_nearestAirport(user));
    g_airports.clear();
    EXPECT_FALSE(gf_nearestAirport(user));

    // Exactly 5.0 nm counts; the next representable step beyond does not.
    const std::optional<clv::LatLon> exact = exactlyNmFrom(user, 5.0);
    ASSERT_TRUE(exact.has_value());
    ASSERT_EQ(gf_distanceNm(user, *exact), 5.0);
    clv::LatLon beyond = *exact;
    while (gf_distanceNm(user, beyond) <= 5.0) beyond.lon = std::nextafter(beyond.lon, 180.0);
    g_airports = {Airport{"EDGE", "", exact->lat, exact->lon, 0.0}};
    ASSERT_TRUE(gf_nearestAirport(user).has_value());
    EXPECT_EQ(gf_nearestAirport(user)->code, "EDGE");
    g_airports = {Airport{"EDGE", "", beyond.lat, beyond.lon, 0.0}};
    EXPECT_FALSE(gf_nearestAirport(user));
}

// NEAR comes first in the list and is the nearest, so no neighbour is looked at: no log line and
// no request to the server.
TEST_F(NearestAirportTest, NoNeighbourWhenTheNearestComesFirst) {
    addAirport("NEAR", 3.0);
    addAirport("FARR", 4.0);
    EXPECT_EQ(gf_nearestAirport(user)->code, "NEAR");
    EXPECT_FALSE(logHas("is closest, neighbour is"));
    EXPECT_TRUE(server.requestLines().empty());
}

// The reverse list order of the test above: FARR, listed before NEAR, is taken as NEAR's neighbour
// and their stands are compared.
TEST_F(NearestAirportTest, TheNeighboursCloserStandWins) {
    // FARR comes first in the list and becomes the neighbour of NEAR.
    addAirport("FARR", 4.0);
    addAirport("NEAR", 3.0);
    // NEAR's own file: its closest stand lies 0.5 nm from the user.
    const clv::LatLon nearStand = northOf(user, 0.5);
    // NEAR's file is read from the local airports folder, while FARR's comes from the server's
    // stock archive path.
    work.write("airports/ra_vudovodo/NEAR.xml", apfWithStands({{"N1", nearStand.lat, nearStand.lon}}));
    // FARR's file comes from the stock archive with a stand 0.1 nm away.
    const clv::LatLon farStand = northOf(user, 0.1);
    const std::string farFile = apfWithStands({{"F7", farStand.lat, farStand.lon}, {"F8", 47.5, 8.5}});
    server.setReply("/MSFS/archive/stock/FARR.xml", {200, farFile});

    const auto found = gf_nearestAirport(user);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->code, "FARR");
    EXPECT_TRUE(logHas("Airport NEAR is closest, neighbour is FARR")) << log();
    // 0.1 nm is 185.2 m, which the log shows as 185 meters.
    EXPECT_TRUE(logHas("Airport NEAR is closest, but stand F7 at neighbouring airport FARR is closest at 185 meters ..."))
        << log();
}

TEST_F(NearestAirportTest, TheNearestStaysWhenItsStandIsAsClose) {
    addAirport("FARR", 4.0);
    addAirport("NEAR", 3.0);
    const clv::LatLon stand = northOf(user, 0.2);
    work.write("airports/ra_vudovodo/NEAR.xml", apfWithStands({{"N1", stand.lat, stand.lon}}));
    // Both airports have a stand at the same point; a tie does not move the choice away from the
    // nearest airport.
    server.setReply("/MSFS/archive/stock/FARR.xml", {200, apfWithStands({{"F7", stand.lat, stand.lon}})});
    EXPECT_EQ(gf_nearestAirport(user)->code, "NEAR");
    // Neither airport has a file: both are 100 nm away, and the nearest stays.
    std::filesystem::remove(work / "airports/ra_vudovodo/NEAR.xml");
    // With no local file and a 404 from the server, neither airport has a stand to compare.
    server.setReply("/MSFS/archive/stock/FARR.xml", {404, "missing"});
    EXPECT_EQ(gf_nearestAirport(user)->code, "NEAR");
}

}  // namespace
