/*
 * Tests the key derivation and the password service on top of a secret store kept in memory. A
 * password is stored as three entries, the salt, the derived key and the iteration count, and
 * verifying goes by the stored count rather than the configured one. Tests change the
 * configuration through setConfig and read or plant records directly in store.entries. Where a
 * test loops over different store contents, it builds a new VaultPasswordService each time, so
 * nothing an earlier one held can affect the result.
 */
#include "vault_test_fixture.h"

#include "app/resources/domain/vault/vault_crypto.h"

namespace ovra::restest {
namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

TEST(VaultCryptoTest, DerivationMatchesPbkdf2HmacSha256) {
  struct Case {
    int iterations;
    QByteArray password;
    QByteArray salt;
    const char *key;
  };
  // Each expected key is 64 hex digits, which is 32 bytes, the output size of SHA-256. The counts
  // cover a single round as well as chained ones.
  const Case cases[] = {
      {1, "passwd", "salt", "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"},
      {80000, "Password", "NaCl", "4ddc1f9a8753e5b38e315758593ec76038f07aaabca1c6f932638d0b67bc52f2"},
      // A password outside the BMP derives from its UTF-8 bytes.
      {2, QStringLiteral("密码🔒").toUtf8(), "salt", "96c5cc65ab042c7738eada926b0f8986976ca15d50fc9aa09cdf6e9063fa9c15"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(pbkdf2HmacSha256(c.iterations, c.password, c.salt).toHex(), QByteArray(c.key)) << c.iterations;
  }
  // A count of 0 must throw instead of giving back a key. The error shares its code with the
  // password length error, so the message is what tells the two apart.
  try {
    pbkdf2HmacSha256(0, "p", "s");
    FAIL() << "no error for 0 iterations";
  } catch (const VaultError &e) {
    EXPECT_EQ(e.code(), AppErrorCode::vaultPasswordTooShort);
    EXPECT_EQ(e.message(), QStringLiteral("密码派生迭代次数不合法"));
  }
}

TEST(VaultCryptoTest, ConstantTimeEqualsAndSalts) {
  const QByteArray a = hex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
  EXPECT_TRUE(constantTimeEquals(a, QByteArray(a)));
  // The 31 bytes are a true prefix of the 32, so only the length can make this unequal.
  EXPECT_FALSE(constantTimeEquals(a, a.left(31)));
  QByteArray lastDiffers = a;
  // Only the last byte changes, from ff to fe, so a comparison that stopped early would miss it.
  lastDiffers[31] = char(0xfe);
  EXPECT_FALSE(constantTimeEquals(a, lastDiffers));
  const QByteArray s1 = randomVaultSalt();
  EXPECT_EQ(s1.size(), 16);
  // Two random 16-byte salts being equal is so unlikely that this does not make the test flaky.
  EXPECT_NE(s1, randomVaultSalt());
}

using VaultPasswordTest = VaultFixture;

TEST_F(VaultPasswordTest, ConfiguredValuesAreClamped) {
  struct Case {
    nlohmann::json values;
    int iterations;
    int newKeyIterations;
    int minLength;
  };
  // Iterations are held between 10000 and 600000 and the minimum length between 4 and 128. New
  // keys have a higher floor: with 3000 configured, iterations() gives 10000 but a new key still
  // uses 120000. The last case shows that a number given as text, "8", is accepted.
  const Case cases[] = {
      {nlohmann::json::object(), 120000, 120000, 6},
      {{{"vault.password.iterations", 3000}, {"vault.password.minLength", 2}}, 10000, 120000, 4},
      {{{"vault.password.iterations", 1000000}, {"vault.password.minLength", 500}}, 600000, 600000, 128},
      {{{"vault.password.iterations", 200000}, {"vault.password.minLength", "8"}}, 200000, 200000, 8},
  };
  for (const Case &c : cases) {
    setConfig(c.values);
    EXPECT_EQ(passwords->iterations(), c.iterations) << c.values.dump();
    EXPECT_EQ(passwords->iterationsForNewKey(), c.newKeyIterations) << c.values.dump();
    EXPECT_EQ(passwords->minLength(), c.minLength) << c.values.dump();
  }
}

TEST_F(VaultPasswordTest, NewPasswordRules) {
  setConfig({{"vault.password.minLength", 6}});
  // Six characters with a minimum of 6: the limit itself is allowed.
  EXPECT_NO_THROW(passwords->validateNewPassword(QStringLiteral("123456")));
  // One character outside the BMP counts as two code units: 4 + 2 = 6.
  EXPECT_NO_THROW(passwords->validateNewPassword(QStringLiteral("abcd🔒")));
  try {
    passwords->validateNewPassword(QStringLiteral("12345"));
    FAIL();
  } catch (const VaultError &e) {
    EXPECT_EQ(e.code(), AppErrorCode::vaultPasswordTooShort);
    EXPECT_EQ(e.message(), QStringLiteral("保险箱密码至少 6 位"));
    // The limit in force travels with the error, so a caller need not take it out of the message
    // text.
    EXPECT_EQ(e.details().at("minLength"), 6);
  }
  setConfig({{"vault.password.minLength", 4}});
  try {
    // An empty password gets its own message instead of the one about the minimum length.
    passwords->validateNewPassword(QString());
    FAIL();
  } catch (const VaultError &e) {
    EXPECT_EQ(e.message(), QStringLiteral("保险箱密码不能为空"));
  }
}

TEST_F(VaultPasswordTest, StoredPairWithoutCountVerifiesWithTheOriginalRounds) {
  // No vault_password_iterations entry is planted. Verify must then fall back to a count of its
  // own, because deriving with the configured 300000 would give another key and refuse the right
  // password.
  store.entries.insert(QStringLiteral("vault_password_salt"), QStringLiteral("AAECAwQFBgcICQoLDA0ODw=="));
  store.entries.insert(QStringLiteral("vault_password_hash"),
                       QStringLiteral("jolpzq3YokNtH5OvKaaTwkTrbGWTkJMPxIMvhsqrMw4="));
  // The configured count has moved on since; the pair still verifies with the count it was made with.
  setConfig({{"vault.password.iterations", 300000}});
  EXPECT_TRUE(awaitTask(passwords->verify(QStringLiteral("123456"))).value());
  // A wrong password is a successful result holding false. A failed result is kept for records
  // that cannot be checked at all.
  EXPECT_FALSE(awaitTask(passwords->verify(QStringLiteral("123457"))).value());
  // The salt and the key are enough to count as a password; the iteration entry is optional.
  EXPECT_TRUE(awaitTask(passwords->hasPassword()));
}

TEST_F(VaultPasswordTest, SetStoresSaltKeyAndCountAndSurvivesAConfigChange) {
  EXPECT_FALSE(awaitTask(passwords->hasPassword()));
  ASSERT_TRUE(awaitTask(passwords->setPassword(QStringLiteral("secret1"))).isSuccess());
  const QString firstSalt = store.entries.value(QStringLiteral("vault_password_salt"));
  // Base64 turns every 3 bytes, or the rest of them, into 4 characters: a 16-byte salt gives 24
  // and the 32-byte key below gives 44.
  EXPECT_EQ(firstSalt.size(), 24);
  EXPECT_EQ(store.entries.value(QStringLiteral("vault_password_hash")).size(), 44);
  EXPECT_EQ(store.entries.value(QStringLiteral("vault_password_iterations")), QStringLiteral("120000"));
  EXPECT_TRUE(awaitTask(passwords->hasPassword()));

  setConfig({{"vault.password.iterations", 150000}});
  // The key was made with 120000 rounds and the configuration now says 150000. This passes only
  // because the count was stored next to the key.
  EXPECT_TRUE(awaitTask(passwords->verify(QStringLiteral("secret1"))).value());
  ASSERT_TRUE(awaitTask(passwords->setPassword(QStringLiteral("secret1"))).isSuccess());
  // Setting the same password again must draw a new salt, and it also moves the record to the new
  // count.
  EXPECT_NE(store.entries.value(QStringLiteral("vault_password_salt")), firstSalt);
  EXPECT_EQ(store.entries.value(QStringLiteral("vault_password_iterations")), QStringLiteral("150000"));
  EXPECT_TRUE(awaitTask(passwords->verify(QStringLiteral("secret1"))).value());

  // The password itself never reaches a log.
  for (const LogRecord &r : sink->records()) {
    EXPECT_FALSE(QString::fromStdString(r.data.dump()).contains(QStringLiteral("secret1"))) << r.message.toStdString();
  }
  EXPECT_EQ(sink->find(QStringLiteral("vault password set"), QStringLiteral("vault.password")).size(), 2u);
}

TEST_F(VaultPasswordTest, AStoreThatDropsAWriteFailsTheSetAndKeepsTheFlag) {
  // Each of the three writes is lost in turn, since a record missing any one of them must not pass
  // as saved.
  for (const QString &key : {QStringLiteral("vault_password_salt"), QStringLiteral("vault_password_hash"),
                             QStringLiteral("vault_password_iterations")}) {
    auto fresh = std::make_unique<VaultPasswordService>(store, *config, clock);
    store.entries.clear();
    store.dropped = {key};
    // Asking before the set lets the service settle on "no password", so the last check shows that
    // the failed set did not switch that answer.
    ASSERT_FALSE(awaitTask(fresh->hasPassword()));
    // The store reports no error for a dropped write, so the failure has to come from looking at
    // what was really kept.
    const Result<void> set = awaitTask(fresh->setPassword(QStringLiteral("123456")));
    ASSERT_TRUE(set.isFailure()) << key.toStdString();
    EXPECT_EQ(set.error()->code(), AppErrorCode::storageFailure);
    EXPECT_FALSE(awaitTask(fresh->hasPassword())) << key.toStdString();
  }
}

TEST_F(VaultPasswordTest, BrokenOrPartialRecordsFailVerify) {
  struct Case {
    QHash<QString, QString> entries;
    AppErrorCode code;
  };
  const QString salt = QStringLiteral("AAECAwQFBgcICQoLDA0ODw==");
  const QString hash = QStringLiteral("jolpzq3YokNtH5OvKaaTwkTrbGWTkJMPxIMvhsqrMw4=");
  // Half a pair counts as no password set, while a full pair with an unusable part is a storage
  // failure. The counts 9999 and 600001 lie just outside the range 10000 to 600000, and 120000.5
  // is not whole. Unlike configured values, stored counts are refused rather than clamped, as a
  // clamped count would derive a different key.
  const Case cases[] = {
      {{{QStringLiteral("vault_password_salt"), salt}}, AppErrorCode::vaultPasswordNotSet},
      {{{QStringLiteral("vault_password_hash"), hash}}, AppErrorCode::vaultPasswordNotSet},
      {{{QStringLiteral("vault_password_salt"), salt},
        {QStringLiteral("vault_password_hash"), hash},
        {QStringLiteral("vault_password_iterations"), QStringLiteral("9999")}},
       AppErrorCode::storageFailure},
      {{{QStringLiteral("vault_password_salt"), salt},
        {QStringLiteral("vault_password_hash"), hash},
        {QStringLiteral("vault_password_iterations"), QStringLiteral("120000.5")}},
       AppErrorCode::storageFailure},
      {{{QStringLiteral("vault_password_salt"), salt},
        {QStringLiteral("vault_password_hash"), hash},
        {QStringLiteral("vault_password_iterations"), QStringLiteral("600001")}},
       AppErrorCode::storageFailure},
      {{{QStringLiteral("vault_password_salt"), QStringLiteral("不是base64")},
        {QStringLiteral("vault_password_hash"), hash}},
       AppErrorCode::storageFailure},
  };
  for (const Case &c : cases) {
    store.entries = c.entries;
    auto fresh = std::make_unique<VaultPasswordService>(store, *config, clock);
    // This password matches the planted pair, so the failures come from the record and not from a
    // wrong password.
    const Result<bool> verified = awaitTask(fresh->verify(QStringLiteral("123456")));
    ASSERT_TRUE(verified.isFailure()) << c.entries.keys().join(',').toStdString();
    EXPECT_EQ(verified.error()->code(), c.code);
  }
  store.entries = {{QStringLiteral("vault_password_salt"), salt}};
  EXPECT_FALSE(awaitTask(passwords->hasPassword()));
}

TEST_F(VaultPasswordTest, ChangeChecksTheCurrentPasswordFirst) {
  ASSERT_TRUE(awaitTask(passwords->setPassword(QStringLiteral("123456"))).isSuccess());
  const auto before = store.entries;
  // Both passwords are bad here: the current one is wrong and the new one too short. Getting
  // vaultPasswordInvalid proves that the current one is checked first, and so the length rule
  // shows only after that check has passed.
  const Result<void> wrong = awaitTask(passwords->changePassword(QStringLiteral("000000"), QStringLiteral("1")));
  ASSERT_TRUE(wrong.isFailure());
  EXPECT_EQ(wrong.error()->code(), AppErrorCode::vaultPasswordInvalid);
  // A refused change must leave all stored entries as they were.
  EXPECT_EQ(store.entries, before);
  const Result<void> shortNew = awaitTask(passwords->changePassword(QStringLiteral("123456"), QStringLiteral("1")));
  ASSERT_TRUE(shortNew.isFailure());
  EXPECT_EQ(shortNew.error()->code(), AppErrorCode::vaultPasswordTooShort);
  ASSERT_TRUE(awaitTask(passwords->changePassword(QStringLiteral("123456"), QStringLiteral("abcdef"))).isSuccess());
  EXPECT_TRUE(awaitTask(passwords->verify(QStringLiteral("abcdef"))).value());
  EXPECT_FALSE(awaitTask(passwords->verify(QStringLiteral("123456"))).value());
}

}  // namespace
}  // namespace ovra::restest
