/* A host of the C interface. It creates a control, points it at a city and
 * its schema and script folders, converts a provider's answer to a batch
 * query into a typed result and prints every NFS-e as "Propriedade: valor"
 * lines, shows the system's message of a failing conversion, and reads a
 * result text it holds itself into a typed result.
 *
 *   exemplo CIDADE ESQUEMAS SCRIPTS RESPOSTA.xml
 *
 * With the pack shipped in providers/:
 *   exemplo JOAOPESSOA providers providers examples/ABRASF22/ret_consulta_lote_sucesso.xml
 *
 * Exit status 0 when every call behaved as described, 1 otherwise. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "varnelx.h"

static int falhas = 0;

static void confere(int condicao, const char *o_que) {
  if (!condicao) {
    fprintf(stderr, "falhou: %s\n", o_que);
    falhas++;
  }
}

/* Progress messages go to stderr; user counts them. */
static void progresso(void *user, const char *message) {
  (*(int *)user)++;
  fprintf(stderr, "%s\n", message);
}

/* The whole file as a NUL-terminated text, or NULL. */
static char *ler_arquivo(const char *nome) {
  FILE *f = fopen(nome, "rb");
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  char *texto = n >= 0 ? malloc((size_t)n + 1) : NULL;
  if (texto && fread(texto, 1, (size_t)n, f) != (size_t)n) {
    free(texto);
    texto = NULL;
  }
  if (texto) texto[n] = '\0';
  fclose(f);
  return texto;
}

/* Prints every text property of a result, prefixed. */
static void imprime(vx_resultado *r, const char *prefixo) {
  int32_t n = 0;
  vx_resultado_property_count(r, &n);
  for (int32_t i = 0; i < n; i++) {
    char *nome = NULL, *valor = NULL;
    if (vx_resultado_property_name(r, i, &nome) == VX_OK && vx_resultado_get(r, nome, &valor) == VX_OK) {
      printf("%s%s: %s\n", prefixo, nome, valor);
    }
    vx_free(valor);
    vx_free(nome);
  }
}

/* Prints a batch result and its NFS-e; answers the number of NFS-e. */
static int32_t imprime_lote(vx_resultado *lote) {
  imprime(lote, "");
  int32_t n = 0;
  confere(vx_resultado_count(lote, &n) == VX_OK, "número de NFS-e");
  printf("NFS-e: %d\n", (int)n);
  for (int32_t i = 0; i < n; i++) {
    vx_resultado *nfse = NULL;
    char prefixo[32];
    snprintf(prefixo, sizeof prefixo, "[%d] ", (int)i);
    if (vx_resultado_item(lote, i, &nfse) == VX_OK) imprime(nfse, prefixo);
    vx_resultado_free(nfse);
  }
  return n;
}

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "uso: %s CIDADE ESQUEMAS SCRIPTS RESPOSTA.xml\n", argv[0]);
    return 2;
  }
  printf("varnelx %s\n", vx_version());
  char *resposta = ler_arquivo(argv[4]);
  if (!resposta) {
    fprintf(stderr, "não é possível ler %s\n", argv[4]);
    return 1;
  }

  vx_control *control = NULL;
  if (vx_control_new(&control) != VX_OK) return 1;
  vx_control_set(control, VX_CIDADE, argv[1]);
  vx_control_set(control, VX_DIRETORIO_ESQUEMAS, argv[2]);
  vx_control_set(control, VX_DIRETORIO_SCRIPTS, argv[3]);
  int mensagens = 0;
  vx_control_set_progress(control, progresso, &mensagens);

  /* The provider's answer to a batch query, as a typed result. */
  vx_resultado *lote = NULL;
  vx_status st = vx_converter_tipo(control, VX_RET_LOTE, resposta, &lote);
  if (st != VX_OK) fprintf(stderr, "erro: %s\n", vx_control_last_error(control));
  confere(st == VX_OK, "conversão da resposta");
  if (st == VX_OK) {
    confere(imprime_lote(lote) > 0, "NFS-e na resposta");
    vx_resultado *fora = NULL;
    int32_t n = 0;
    vx_resultado_count(lote, &n);
    confere(vx_resultado_item(lote, n, &fora) == VX_ERRO && fora == NULL, "índice fora da lista");
    printf("item %d: %s\n", (int)n, vx_resultado_last_error(lote));
    vx_resultado_free(lote);
  }
  confere(mensagens > 0, "mensagens de progresso");

  /* A city without its files: the conversion fails with the system's message. */
  vx_control_set(control, VX_CIDADE, "CIDADESEMPACOTE");
  lote = NULL;
  st = vx_converter_tipo(control, VX_RET_LOTE, resposta, &lote);
  printf("sem pacote: %d %s\n", (int)st, vx_control_last_error(control));
  confere(st == VX_ERRO && lote == NULL, "conversão sem arquivo de mapeamento");

  /* Result text the host already holds, read by the host itself. */
  vx_resultado *cancela = NULL;
  if (vx_resultado_new(VX_TIPO_RET_CANCELA, &cancela) == VX_OK) {
    confere(vx_resultado_load(cancela, "ERRO;Cancelamento não permitido;", ";") == VX_OK, "carga");
    imprime(cancela, "cancelamento ");
    vx_resultado_free(cancela);
  }

  vx_control_free(control);
  free(resposta);
  return falhas == 0 ? 0 : 1;
}
